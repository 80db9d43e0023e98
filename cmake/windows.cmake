# Libraries of the Windows build (toolchain cmake/toolchains/mingw64.cmake).
# OpenSSL and libmosquitto are static libraries cross-built from Debian's
# source packages by scripts/cross.d/windows-deps into RELAYMON_WINDOWS_DEPS;
# nlohmann-json is header-only and comes from the build machine's package.
include(${CMAKE_CURRENT_LIST_DIR}/static_deps.cmake)
relaymon_static_deps(RELAYMON_WINDOWS_DEPS windows-deps ws2_32 pthread)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)
find_package(Threads REQUIRED)

# Only the nlohmann folder of the build machine's headers is made visible,
# never /usr/include as a whole.
find_path(RELAYMON_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
set(relaymon_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${relaymon_host_headers})
file(CREATE_LINK ${RELAYMON_NLOHMANN_INCLUDE}/nlohmann ${relaymon_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${relaymon_host_headers})

# Windows 10 and later; wide-character Windows functions throughout; the
# C runtime's POSIX thread-safe time functions (localtime_r).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                        _POSIX_THREAD_SAFE_FUNCTIONS)
