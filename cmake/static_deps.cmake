# OpenSSL and libmosquitto as static libraries from a prefix cross-built by
# scripts/cross.d/windows-deps or router-deps: OpenSSL's imported targets,
# and libmosquitto under the name the native build gets from pkg-config
# (PkgConfig::MOSQUITTO). Used by windows.cmake and router.cmake.
#
#   relaymon_static_deps(PREFIX_VARIABLE SCRIPT LIBRARY...)
#     PREFIX_VARIABLE: the cache variable naming the prefix (required);
#     SCRIPT: the scripts/cross.d script that makes it; LIBRARY: what
#     libmosquitto needs after OpenSSL.
function(relaymon_static_deps prefix_variable script)
  set(${prefix_variable} "" CACHE PATH "Prefix holding the static OpenSSL and libmosquitto")
  set(prefix ${${prefix_variable}})
  if(NOT prefix)
    message(FATAL_ERROR "Set ${prefix_variable} to the prefix made by scripts/cross.d/${script}")
  endif()
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(OPENSSL_ROOT_DIR ${prefix})
  find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
  find_library(RELAYMON_MOSQUITTO_LIBRARY NAMES mosquitto_static mosquitto
               PATHS ${prefix}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(PkgConfig::MOSQUITTO STATIC IMPORTED)
  set_target_properties(PkgConfig::MOSQUITTO PROPERTIES
    IMPORTED_LOCATION ${RELAYMON_MOSQUITTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
    INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;${ARGN}")
endfunction()
