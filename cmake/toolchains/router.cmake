# One self-contained relaymon for a router (scripts/cross router-<arch>):
# Debian's cross compilers, linked -static against glibc, the C++ runtime and
# the static OpenSSL and libmosquitto of cmake/router.cmake. The result loads
# no shared library at all, so it runs on a router's firmware whatever C
# library that has. Included by router-<arch>.cmake, which sets
# RELAYMON_ROUTER_ARCH (the target's name), RELAYMON_DEB_ARCH,
# RELAYMON_CROSS_CPU and RELAYMON_CROSS_TRIPLET.
set(RELAYMON_ROUTER ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Small: each function and object in a section of its own, for the link's
# garbage collection of sections (CMakeLists.txt); functions of identical code
# folded into one by gold; the program's own code optimised across its units
# at the link (cmake/router.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=gold -Wl,--icf=all")
string(APPEND CMAKE_C_FLAGS_INIT " -ffunction-sections -fdata-sections")
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffunction-sections -fdata-sections")
