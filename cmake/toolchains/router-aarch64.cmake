# Static relaymon for 64-bit ARM routers (Debian's arm64).
set(RELAYMON_ROUTER_ARCH aarch64)
set(RELAYMON_DEB_ARCH arm64 CACHE STRING "Debian architecture of the libraries")
set(RELAYMON_CROSS_CPU aarch64)
set(RELAYMON_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/router.cmake)
