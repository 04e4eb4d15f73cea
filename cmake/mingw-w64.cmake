# Cross-builds Tumbo for 64-bit Windows on Debian with MinGW-w64 (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# scripts/build-windows does this and installs what is missing.
#
# The -posix compilers are used: the -win32 ones have no std::thread or std::mutex. Everything is
# linked with plain -static, so that a program runs without any DLL beside it (with only
# -static-libgcc -static-libstdc++ it would still need libwinpthread-1.dll). Programs built here
# run on this machine through Wine (CMAKE_CROSSCOMPILING_EMULATOR), which is how CTest runs the
# Windows tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUMBO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUMBO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUMBO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUMBO_MINGW_TRIPLET}-windres)

# Headers and libraries from the MinGW-w64 tree only; programs (windres, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TUMBO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine's 64-bit loader runs the programs directly (the wine wrapper script only adds a warning
# about the missing 32-bit half). cmake/wine-emulator picks the user and prefix the tests run under
# when scripts/test-windows asks for them, and is a plain wine64 otherwise.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-emulator)
