# Cross build for a Debian architecture: Debian's cross compilers
# (crossbuild-essential-<arch>) against the multiarch -dev packages
# (libmosquitto-dev:<arch> and so on). Programs built here, the tests among
# them, run under qemu-user; ctest and test discovery go through the emulator.
# Included by <arch>.cmake, which sets RELAYMON_DEB_ARCH, RELAYMON_CROSS_CPU
# (the processor as CMake and qemu name it) and RELAYMON_CROSS_TRIPLET.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${RELAYMON_CROSS_CPU})
set(CMAKE_C_COMPILER ${RELAYMON_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RELAYMON_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RELAYMON_CROSS_TRIPLET})
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RELAYMON_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${RELAYMON_CROSS_CPU}-static)
