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
  # A build folder configured before with another prefix (the libraries
  # rebuilt with other choices) must not keep the old one's libraries.
  if(DEFINED CACHE{RELAYMON_STATIC_DEPS_FOUND_IN} AND NOT RELAYMON_STATIC_DEPS_FOUND_IN STREQUAL prefix)
    foreach(found RELAYMON_MOSQUITTO_LIBRARY OPENSSL_INCLUDE_DIR OPENSSL_CRYPTO_LIBRARY OPENSSL_SSL_LIBRARY)
      unset(${found} CACHE)
    endforeach()
  endif()
  set(RELAYMON_STATIC_DEPS_FOUND_IN ${prefix} CACHE INTERNAL "The prefix the static libraries were found in")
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
