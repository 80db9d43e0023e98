# 64-bit Windows with Debian's mingw-w64 toolchain, posix-threads variant
# (std::thread and std::mutex through winpthreads). Programs built with it run
# here under wine64, which CTest uses as the emulator for the unit tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RELAYMON_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${RELAYMON_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RELAYMON_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RELAYMON_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${RELAYMON_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${RELAYMON_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the toolchain's root and the prefix of the
# cross-built dependencies (RELAYMON_WINDOWS_DEPS); programs from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RELAYMON_MINGW_TRIPLET} ${RELAYMON_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthreads are
# linked in, so relaymon.exe needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(RELAYMON_WINE NAMES wine64 wine)
if(RELAYMON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RELAYMON_WINE})
endif()
