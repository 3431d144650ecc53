# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, for std::thread and std::jthread), linked statically so the programs
# need no MinGW DLLs beside them.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVRMT_WIN_DEPS=<prefix>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VRMT_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VRMT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRMT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VRMT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VRMT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VRMT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependencies built for Windows (scripts/windows/deps) live in one prefix;
# nothing of the Linux system may be found.
set(VRMT_WIN_DEPS "" CACHE PATH "Prefix of the dependencies built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${VRMT_MINGW_TRIPLE} ${VRMT_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# (Test projects of try_compile read this file again without the variable;
# the environment is the process's, so it is set only when the prefix is known.)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRMT_WIN_DEPS)
if(VRMT_WIN_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${VRMT_WIN_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# Static C and C++ runtimes and winpthread: a program runs with nothing beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 and later: the API level the platform layer is written against.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
