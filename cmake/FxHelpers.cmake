# fx_library(NAME <target> [OBJECT] [PORTABLE] [FLOOR <archive>] [DEPS <libs...>] [PUBLIC_DEPS <libs...>])
# One library per source folder: every .cpp/.c directly in the calling folder.
# PORTABLE: panel code that also builds for the Cortex-M33 (scripts/build m33);
# the m33 build makes only these. FLOOR: the folder is one of several on a
# floor (see fx_floor); its objects go into that floor's archive.
function(fx_library)
  cmake_parse_arguments(L "OBJECT;PORTABLE" "NAME;FLOOR" "DEPS;PUBLIC_DEPS;EXCLUDE" ${ARGN})
  if(L_FLOOR)
    set(L_OBJECT ON)
  endif()
  if(FX_M33 AND NOT L_PORTABLE)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT srcs)
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_PUBLIC_DEPS})
    return()
  elseif(L_OBJECT)
    add_library(${L_NAME} OBJECT ${srcs})
  else()
    add_library(${L_NAME} STATIC ${srcs})
  endif()
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_FLOOR)
    # The floor's archive links the floors below; the folder's objects take
    # only what they compile with (FX_FLOOR_COMPILE_DEPS), so no object library
    # depends on a library that links it back.
    target_link_libraries(${L_NAME} PUBLIC ${FX_FLOOR_COMPILE_DEPS} PRIVATE ${L_DEPS})
    target_link_libraries(${L_FLOOR} PUBLIC ${L_NAME} ${L_PUBLIC_DEPS})
  else()
    target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_DEPS})
  endif()
endfunction()

# fx_floor(<archive>): one static library for the folders of one floor (each
# a fx_library with FLOOR <archive>), which may call each other; a floor links
# only the floors below it.
function(fx_floor name)
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# fx_seam_library(NAME <target> HOST <files> TARGET <files> [M33 <files>] [PORTABLE]
#                 [COMMON <files>] [DEPS <libs...>] [HOST_DEPS <libs...>])
# A platform layer: the instrument build compiles TARGET, this computer HOST,
# the Cortex-M33 build M33 (PORTABLE layers only); COMMON goes into each.
function(fx_seam_library)
  cmake_parse_arguments(L "PORTABLE" "NAME" "HOST;TARGET;M33;COMMON;DEPS;HOST_DEPS" ${ARGN})
  if(FX_M33)
    if(NOT L_PORTABLE)
      return()
    endif()
    add_library(${L_NAME} STATIC ${L_M33} ${L_COMMON})
  elseif(FX_TARGET AND L_TARGET)
    add_library(${L_NAME} STATIC ${L_TARGET} ${L_COMMON})
  else()
    add_library(${L_NAME} STATIC ${L_HOST} ${L_COMMON})
    target_link_libraries(${L_NAME} PUBLIC ${L_HOST_DEPS})
  endif()
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
endfunction()

# fx_mapped_seam(NAME <target> MAPPED <files...> REAL <files...> [MAPPED_DEPS <libs...>] [REAL_DEPS <libs...>])
# A platform layer whose host form maps the instrument under the board folder:
# <target>_mapped (this computer, and every test, benchmark and fuzzer, which
# have the target property FX_BOARD_MAPPED) and <target>_real (the instrument).
function(fx_mapped_seam)
  cmake_parse_arguments(L "" "NAME" "MAPPED;REAL;MAPPED_DEPS;REAL_DEPS" ${ARGN})
  add_library(${L_NAME}_mapped STATIC ${L_MAPPED})
  target_include_directories(${L_NAME}_mapped PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME}_mapped PUBLIC ${L_MAPPED_DEPS})
  if(FX_TARGET)
    add_library(${L_NAME}_real STATIC ${L_REAL})
    target_include_directories(${L_NAME}_real PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME}_real PUBLIC ${L_REAL_DEPS})
    set(seam "$<IF:$<BOOL:$<TARGET_PROPERTY:FX_BOARD_MAPPED>>,${L_NAME}_mapped,${L_NAME}_real>")
  else()
    set(seam ${L_NAME}_mapped)
  endif()
  add_library(${L_NAME} INTERFACE)
  target_include_directories(${L_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${L_NAME} INTERFACE ${seam})
endfunction()

# fx_add_portable_test(<name> SOURCES <files...> LIBS <libs...> [LABELS ...] [M33_ONLY])
# A test of portable panel code: a GoogleTest here, and in the m33 build an
# image run on qemu-system-arm -M mps2-an505 (no task runs there, an unmet
# wait times out at once, HAL calls succeed). M33_ONLY: the image only (for
# checks whose host form needs the simulated board).
function(fx_add_portable_test name)
  cmake_parse_arguments(T "M33_ONLY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT FX_M33 AND T_M33_ONLY)
    return()
  endif()
  if(NOT FX_M33)
    fx_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS ${T_LABELS})
    return()
  endif()
  fx_m33_test_image(${name} m33_gtest "${T_SOURCES}" "${T_LIBS}")
endfunction()

# fx_m33_test_image(<name> <runner> <sources> <libs> [qemu options...]): the
# image tests-bin/<name>.elf and its run on qemu-system-arm -M mps2-an505 as
# the test m33.<name> (label m33).
function(fx_m33_test_image name runner sources libs)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/m33 ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${runner} m33_qemu ${libs})
  add_test(NAME m33.${name}
           COMMAND qemu-system-arm -M mps2-an505 -nographic -monitor none -serial none ${ARGN}
                   -semihosting-config enable=on,target=native -kernel $<TARGET_FILE:${name}>)
  set_tests_properties(m33.${name} PROPERTIES LABELS m33 TIMEOUT 120)
endfunction()

# fx_add_m33_kernel_test(<name> SOURCES <files...> LIBS <libs...> [PASS <regex>])
# An M33 image whose main starts the kernel (m33 build only), run on qemu with
# the guest's time counted in instructions: its ticks do not depend on this
# computer's speed, and an idle core skips ahead to its next tick. PASS: the
# test passes on that output line instead of the image's result.
function(fx_add_m33_kernel_test name)
  cmake_parse_arguments(T "" "PASS" "SOURCES;LIBS" ${ARGN})
  if(NOT FX_M33)
    return()
  endif()
  fx_m33_test_image(${name} m33_gtest_runner "${T_SOURCES}" "${T_LIBS}" -icount shift=4,align=off,sleep=off)
  if(T_PASS)
    set_tests_properties(m33.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${T_PASS}")
  endif()
endfunction()

# fx_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [NO_MAIN]
#             [ONE_PROCESS [SHARDS <n>]] [TIMEOUT <s>])
# A GoogleTest executable; every test case becomes a CTest test. ONE_PROCESS:
# the program is one CTest test whose cases share what a suite brings up once;
# each case's time is kept in test-cases/<name>.xml of the build folder.
# SHARDS: a long one runs as n CTest tests <name>.<k>, each a GoogleTest shard
# (every n-th case) that brings its own up once, so they run side by side.
# fx_path_definitions(<target> <PRIVATE|PUBLIC|INTERFACE> NAME=PATH...)
# Path-valued definitions (paths of the checkout or the build folder, generator
# expressions allowed; an empty one stays ""): NAME expands to FxBuildPath("relative path"), made in
# the one source of fx_build_path, so object files hold no absolute path and the
# compiler cache serves every clone of the tree.
function(fx_path_definitions target scope)
  foreach(def IN LISTS ARGN)
    string(FIND "${def}" "=" eq)
    string(SUBSTRING "${def}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${def}" ${from} -1 value)
    if(value STREQUAL "")
      target_compile_definitions(${target} ${scope} "${name}=\"\"")
    else()
      target_compile_definitions(${target} ${scope}
        "${name}=FxBuildPath(\"$<PATH:RELATIVE_PATH,${value},${CMAKE_SOURCE_DIR}>\")")
    endif()
  endforeach()
  target_compile_options(${target} ${scope} -include ${CMAKE_SOURCE_DIR}/tests/support/build_path.h)
  target_link_libraries(${target} ${scope} fx_build_path)
endfunction()

function(fx_add_test name)
  if(NOT FX_TESTS OR FX_M33)
    return()
  endif()
  cmake_parse_arguments(T "NO_MAIN;ONE_PROCESS" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES FX_BOARD_MAPPED ON)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Discovered tests take one label; several are joined ("concurrency-target"),
  # and `ctest -L` matches any part of it.
  if(T_LABELS)
    list(JOIN T_LABELS "-" label)
  else()
    set(label unit)
  endif()
  fx_long_test_cost(cost "${label}")
  if(T_ONE_PROCESS)
    # Many cases one after another: started before the single cases.
    if(cost LESS 50)
      set(cost 50)
    endif()
    if(NOT T_SHARDS OR T_SHARDS LESS 2)
      add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-cases/${name}.xml)
      set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} COST ${cost})
      return()
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(k RANGE ${last})
      add_test(NAME ${name}.${k} COMMAND ${name} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-cases/${name}.${k}.xml)
      set_tests_properties(${name}.${k} PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} COST ${cost})
      set_property(TEST ${name}.${k} APPEND PROPERTY ENVIRONMENT
                   GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${k})
    endforeach()
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} COST ${cost})
endfunction()

# The system tests (a whole program and its peers) and the benchmarks run under
# qemu take tens of seconds each: a fresh build folder has no times of its own,
# so they are given a cost that makes ctest start them first instead of last,
# where they would run on alone after everything else.
function(fx_long_test_cost out label)
  if(label MATCHES "(^|[-;])system([-;]|$)")
    set(${out} 100 PARENT_SCOPE)
  else()
    set(${out} 0 PARENT_SCOPE)
  endif()
endfunction()

# Gives the system tests this folder has added so far their cost (above);
# called at the end of a folder's list that adds them with add_test. ALL: every
# test the folder added is a whole program run with its peers, and costs so.
function(fx_cost_long_tests)
  cmake_parse_arguments(C "ALL" "" "" ${ARGN})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} LABELS label)
    if(C_ALL)
      set(label system)
    endif()
    fx_long_test_cost(cost "${label}")
    if(cost GREATER 0)
      set_tests_properties(${t} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# fx_add_bench(<name> SOURCES <files...> LIBS <libs...> [TARGET_RUN]
#              [TARGET_RUN_FILTERS <regex...>])
# TARGET_RUN: the instrument build (no benchmarks otherwise) builds it too and
# runs it once under qemu as the test <name>_runs (label target): that it runs
# is the check there, its times mean nothing. TARGET_RUN_FILTERS splits that
# run into one test per benchmark filter (<name>_runs.<k>), run side by side;
# together the filters must name every benchmark.
function(fx_add_bench name)
  cmake_parse_arguments(B "TARGET_RUN" "" "SOURCES;LIBS;TARGET_RUN_FILTERS" ${ARGN})
  set(target_run OFF)
  if(NOT FX_BENCH)
    if(FX_TARGET AND B_TARGET_RUN AND FX_TESTS AND benchmark_FOUND)
      set(target_run ON)
    else()
      return()
    endif()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES FX_BOARD_MAPPED ON)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  if(target_run)
    # TIMEOUT only against a hang: qemu beside other work runs several times slower.
    if(B_TARGET_RUN_FILTERS)
      set(k 0)
      foreach(filter IN LISTS B_TARGET_RUN_FILTERS)
        add_test(NAME ${name}_runs.${k} COMMAND ${name} --benchmark_min_time=0.001 --benchmark_filter=${filter})
        set_tests_properties(${name}_runs.${k} PROPERTIES LABELS target TIMEOUT 900 COST 100)
        math(EXPR k "${k} + 1")
      endforeach()
    else()
      add_test(NAME ${name}_runs COMMAND ${name} --benchmark_min_time=0.001)
      set_tests_properties(${name}_runs PROPERTIES LABELS target TIMEOUT 900 COST 100)
    endif()
  endif()
endfunction()

# fx_add_fuzzer(<name> SOURCES <files...> LIBS <libs...>): libFuzzer target, built with FX_FUZZ.
if(FX_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(fx_add_fuzzer name)
  if(NOT FX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES FX_BOARD_MAPPED ON)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

# True in <out> when a CMakeLists.txt at or below <dir> holds <word> (the m33
# build adds only folders with portable code).
function(fx_folder_says dir word out)
  file(GLOB_RECURSE lists ${dir}/CMakeLists.txt)
  foreach(l ${lists})
    file(STRINGS ${l} hits REGEX "${word}")
    if(hits)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds every subfolder that has a CMakeLists.txt (the m33 build: those with
# PORTABLE code).
function(fx_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      if(FX_M33)
        fx_folder_says(${child} PORTABLE portable)
        if(NOT portable)
          continue()
        endif()
      endif()
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# fx_m33_sizes(<image> <libs...>): after each link, arm-none-eabi-size of the
# image and what each library (and the C libraries) puts into it, from the
# link map.
function(fx_m33_sizes image)
  add_custom_command(TARGET ${image} POST_BUILD
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/m33_sizes.py $<TARGET_FILE:${image}>
            ${CMAKE_BINARY_DIR}/bin/${image}.map
    VERBATIM)
endfunction()
