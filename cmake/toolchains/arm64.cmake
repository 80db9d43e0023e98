# Cross build for Debian arm64: Debian's cross compilers
# (crossbuild-essential-arm64) against the multiarch -dev packages
# (libmosquitto-dev:arm64 and so on). Programs built here, the tests among
# them, run under qemu-user; ctest and test discovery go through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(RELAYMON_DEB_ARCH arm64 CACHE STRING "Debian architecture of the packages")
