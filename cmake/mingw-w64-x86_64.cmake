# Cross-compiling for Windows x64 with Debian's MinGW-w64 (the posix thread
# model: std::thread and std::mutex need it). The libraries Debian has no
# MinGW build of are in the prefix scripts/setup-windows makes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${MINGW_TRIPLE}-gcc-ranlib-posix)

if(NOT MOLVARIN_WINDOWS_DEPS)
  set(MOLVARIN_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix")
endif()
get_filename_component(MOLVARIN_WINDOWS_DEPS "${MOLVARIN_WINDOWS_DEPS}" ABSOLUTE)
set(MOLVARIN_WINDOWS_DEPS "${MOLVARIN_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows builds of the libraries")

# Look for libraries and headers only in the MinGW sysroot and our prefix,
# never in the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${MOLVARIN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run by ctest or by the build go through Wine.
find_program(MOLVARIN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MOLVARIN_WINE64)
  find_program(MOLVARIN_WINE64 NAMES wine64 wine)
endif()
if(MOLVARIN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOLVARIN_WINE64})
endif()
