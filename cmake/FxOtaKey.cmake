# The firmware verification key. OTA_PUBKEY_PEM names a PEM file holding an
# ECDSA P-256 public key; unset, the build makes a test pair once in its folder
# (ota_keys/: the private half 0600, never in the tree) and a wrong pair that
# the tests sign with. FX_OTA_TEST_KEY / FX_OTA_WRONG_KEY name the private
# halves (empty with a key of one's own: the tests that sign then skip).
set(OTA_PUBKEY_PEM "" CACHE FILEPATH "PEM file of the firmware verification key (empty: a test pair in the build folder)")
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(FX_OTA_TEST_KEY "")
set(FX_OTA_WRONG_KEY "")
if(OTA_PUBKEY_PEM)
  set(fx_ota_pub ${OTA_PUBKEY_PEM})
else()
  set(dir ${CMAKE_BINARY_DIR}/ota_keys)
  if(NOT EXISTS ${dir}/ota_test_pub.pem OR NOT EXISTS ${dir}/ota_wrong_key.pem)
    set(gen "${OPENSSL_PROGRAM} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256")
    execute_process(
      COMMAND sh -c "umask 077 && mkdir -p '${dir}' && ${gen} -out '${dir}/ota_test_key.pem' && ${OPENSSL_PROGRAM} pkey -in '${dir}/ota_test_key.pem' -pubout -out '${dir}/ota_test_pub.pem' && ${gen} -out '${dir}/ota_wrong_key.pem'"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the test key pair with ${OPENSSL_PROGRAM}")
    endif()
  endif()
  set(fx_ota_pub ${dir}/ota_test_pub.pem)
  set(FX_OTA_TEST_KEY ${dir}/ota_test_key.pem)
  set(FX_OTA_WRONG_KEY ${dir}/ota_wrong_key.pem)
endif()
file(READ ${fx_ota_pub} fx_ota_pem)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/common/ota_pubkey.inc
     CONTENT "// Made by the build from ${fx_ota_pub}.\nstatic const char kOtaPubkeyPem[] = R\"PEM(@fx_ota_pem@)PEM\";\n" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fx_ota_pub})
