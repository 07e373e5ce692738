# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The C and C++ runtimes and winpthread are
# linked statically: zelok.exe needs no DLL beyond Windows' own. The tests
# run under Wine, in a prefix inside the build directory.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_STRIP x86_64-w64-mingw32-strip CACHE FILEPATH "The strip of the MinGW-w64 binutils")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZELOK_WINE wine)
if(ZELOK_WINE)
  set(ZELOK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  # No Mono or Gecko: the prefix is made without asking to download them,
  # which a machine without a display or network could not answer.
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${ZELOK_WINEPREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${ZELOK_WINE})
endif()
