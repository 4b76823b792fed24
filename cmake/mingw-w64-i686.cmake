# Cross build for the Win32 console: mingw-w64, i686, the POSIX thread model
# (std::thread and friends for the tests), everything linked statically so
# the C++ run time and the counting allocator live in the one .exe. The main
# thread gets 8 MB of stack, as on Linux, so that the pattern matcher's
# deepest walk (about 1.3 MB) fits with room to spare.
# Programs built here run through Wine (where it is installed), in a prefix
# of the build's own with its chatter off, whoever starts them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NORVEX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVEX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVEX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVEX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NORVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--stack,8388608")

# scripts/wine-run.sh runs a program once more when Wine itself crashes.
find_program(NORVEX_WINE wine)
if(NORVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${NORVEX_WINE})
endif()
