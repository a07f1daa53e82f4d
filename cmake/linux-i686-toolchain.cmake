# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu, which unlike the multilib
# packages can be installed beside the other cross compilers): the arithmetic of the 32-bit Windows
# program (SSE2, no x87), in static programs that qemu-i386 runs on a 64-bit machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run through the emulator (CTest and GoogleTest's discovery take it from here).
find_program(XMSOLO_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${XMSOLO_QEMU_I386}")
# Headers and libraries of this target only, never the host's 64-bit ones; scripts/cross-check.sh
# builds GoogleTest for it.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Header-only helpers of the host (the fuzz input reader) are found too; system headers are the compiler's own.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
