# Cross build for Debian armhf (32-bit Raspberry Pi OS on ARMv7 and later).
set(RELAYMON_DEB_ARCH armhf CACHE STRING "Debian architecture of the packages")
set(RELAYMON_CROSS_CPU arm)
set(RELAYMON_CROSS_TRIPLET arm-linux-gnueabihf)
# g++ notes on every standard container of pairs that GCC 7.1 changed how
# such arguments are passed; everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
