# Cross-building the core, the tools and their tests for 64-bit Windows with Debian's
# mingw-w64 (g++ 12, the posix thread model, so std::thread and std::mutex are there).
# Used by `make windows` (mk/windows.mk): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MQ5830_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MQ5830_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MQ5830_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MQ5830_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross tree only; programs (cmake's own helpers) from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MQ5830_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: libgcc, libstdc++ and winpthread are linked in, so an .exe needs no DLL
# beside it, only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
