# Libraries of the static router build (toolchain
# cmake/toolchains/router-<arch>.cmake). OpenSSL and libmosquitto are static
# libraries cross-built from Debian's source packages by
# scripts/cross.d/router-deps into RELAYMON_ROUTER_DEPS; glibc and the C++
# runtime come from Debian's cross toolchain; nlohmann-json is header-only and
# comes from the build machine's package.
include(${CMAKE_CURRENT_LIST_DIR}/static_deps.cmake)
find_package(Threads REQUIRED)
relaymon_static_deps(RELAYMON_ROUTER_DEPS router-deps Threads::Threads)
# On 32-bit ARM (armel is ARMv5) libcrypto's 64-bit atomics are calls into libatomic.
if(RELAYMON_CROSS_CPU STREQUAL "arm")
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES atomic)
endif()
find_package(nlohmann_json 3 REQUIRED)
# The program's own code optimised across its units at the link: a smaller
# program (the libraries above come built already).
include(CheckIPOSupported)
check_ipo_supported(RESULT RELAYMON_ROUTER_LTO OUTPUT lto_output LANGUAGES C CXX)
if(RELAYMON_ROUTER_LTO)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
else()
  message(STATUS "No link-time optimisation for the router build: ${lto_output}")
endif()
