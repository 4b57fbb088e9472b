# The panel firmware's core: Cortex-M33 with its FPU (hard float), newlib,
# no exceptions. Builds the portable libraries and their test images, which
# run on qemu-system-arm -M mps2-an505.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(FX_M33_FLAGS "-mcpu=cortex-m33 -mthumb -mfloat-abi=hard -mfpu=fpv5-sp-d16")
set(CMAKE_C_FLAGS_INIT "${FX_M33_FLAGS} -ffunction-sections -fdata-sections")
# Static destructors never run on the core: they register with atexit (no DSO handle).
set(CMAKE_CXX_FLAGS_INIT "${FX_M33_FLAGS} -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${FX_M33_FLAGS} -Wl,--gc-sections --specs=nano.specs --specs=nosys.specs")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-system-arm)
set(FX_M33 ON CACHE BOOL "" FORCE)
