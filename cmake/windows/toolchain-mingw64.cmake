# Cross-building for Windows x86-64 with Debian's mingw-w64 (POSIX threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVEX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORVEX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVEX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries the set-up cross-built (scripts/setup-windows.sh) sit beside the compiler's own.
set(ORVEX_WINDOWS_DEPS "$ENV{ORVEX_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")
if(NOT ORVEX_WINDOWS_DEPS)
  set(ORVEX_WINDOWS_DEPS /opt/orvex/mingw64 CACHE PATH "Prefix of the cross-built libraries" FORCE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ORVEX_MINGW_TRIPLE} ${ORVEX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the cross-built libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVEX_WINDOWS_DEPS}/lib/pkgconfig:/usr/${ORVEX_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# The program runs on a clean Windows: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 is the oldest system the client supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
