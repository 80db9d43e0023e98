# Cross build for Debian arm64 (64-bit Raspberry Pi OS, other arm64 boards).
set(RELAYMON_DEB_ARCH arm64 CACHE STRING "Debian architecture of the packages")
set(RELAYMON_CROSS_CPU aarch64)
set(RELAYMON_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
