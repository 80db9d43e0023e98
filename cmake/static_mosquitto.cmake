# libmosquitto as a static library from a prefix cross-built by
# scripts/cross.d/windows-deps or router-deps, under the name the native build
# gets from pkg-config (PkgConfig::MOSQUITTO). Used by windows.cmake and
# router.cmake after OpenSSL is found.
#
#   relaymon_static_mosquitto(PREFIX LIBRARY...)   LIBRARY: what it needs after OpenSSL
function(relaymon_static_mosquitto prefix)
  find_library(RELAYMON_MOSQUITTO_LIBRARY NAMES mosquitto_static mosquitto
               PATHS ${prefix}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(PkgConfig::MOSQUITTO STATIC IMPORTED)
  set_target_properties(PkgConfig::MOSQUITTO PROPERTIES
    IMPORTED_LOCATION ${RELAYMON_MOSQUITTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
    INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;${ARGN}")
endfunction()
