# 32-bit Windows (PE32, i686) with Debian's MinGW-w64 cross compiler; everything is linked
# statically so that the programs need only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix thread model: the maker's encoders run on std::thread, which the win32 model of
# this GCC lacks. Its thread library (winpthreads) is linked statically like the rest.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The libraries scripts/cross_deps.sh builds from Debian's sources, one prefix each:
# ${VELUMOR_CROSS_DEPS}/xz-decoder, xz, libdivsufsort, libdeflate, zlib-inflate.
set(VELUMOR_CROSS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/deps/i686-w64-mingw32)
cmake_path(NORMAL_PATH VELUMOR_CROSS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${VELUMOR_CROSS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
