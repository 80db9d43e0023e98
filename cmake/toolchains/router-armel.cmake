# Static relaymon for ARM routers: Debian's armel, the soft-float EABI, runs
# on every ARMv5TE and later core, with or without a floating-point unit.
set(RELAYMON_ROUTER_ARCH armel)
set(RELAYMON_DEB_ARCH armel CACHE STRING "Debian architecture of the libraries")
set(RELAYMON_CROSS_CPU arm)
set(RELAYMON_CROSS_TRIPLET arm-linux-gnueabi)
# (g++'s note that GCC 7.1 changed how pairs are passed: one compiler builds all)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/router.cmake)
