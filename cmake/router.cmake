# Libraries of the static router build (toolchain
# cmake/toolchains/router-<arch>.cmake). scripts/cross.d/router-deps puts
# into RELAYMON_ROUTER_DEPS OpenSSL's static libraries and headers from
# Debian's libssl-dev of the target architecture and libmosquitto
# cross-built statically from Debian's source package; nlohmann-json is
# header-only and comes from the build machine's package.
set(RELAYMON_ROUTER_DEPS "" CACHE PATH "Prefix holding the router build's OpenSSL and libmosquitto")
if(NOT RELAYMON_ROUTER_DEPS)
  message(FATAL_ERROR "Set RELAYMON_ROUTER_DEPS to the prefix made by scripts/cross.d/router-deps")
endif()

set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${RELAYMON_ROUTER_DEPS})
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# On 32-bit ARM (armel is ARMv5) libcrypto's 64-bit atomics are calls into libatomic.
if(RELAYMON_CROSS_CPU STREQUAL "arm")
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES atomic)
endif()
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/static_mosquitto.cmake)
relaymon_static_mosquitto(${RELAYMON_ROUTER_DEPS} Threads::Threads)
find_package(nlohmann_json 3 REQUIRED)
