# Cross build for Debian armhf: Debian's cross compilers
# (crossbuild-essential-armhf) against the multiarch -dev packages
# (libmosquitto-dev:armhf and so on). Programs built here, the tests among
# them, run under qemu-user; ctest and test discovery go through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
set(RELAYMON_DEB_ARCH armhf CACHE STRING "Debian architecture of the packages")
