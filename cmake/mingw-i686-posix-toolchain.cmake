# The 32-bit Windows cross build with the MinGW-w64 compiler of the POSIX thread model, whose C++
# library has std::mutex and std::thread (the win32 model's of GCC 12 has neither); its thread
# library is linked in like the other runtimes.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-i686-toolchain.cmake")
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
