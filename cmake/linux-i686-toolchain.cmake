# 32-bit x86 Linux with the host's GCC and Debian's multilib runtime: the arithmetic of the 32-bit
# Windows program (SSE2, no x87), in static programs that qemu-i386 runs on a 64-bit machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
# Tests run through the emulator (CTest and GoogleTest's discovery take it from here).
find_program(XMSOLO_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${XMSOLO_QEMU_I386}")
# Libraries are searched for this target only (lib/i386-linux-gnu), never the host's 64-bit ones;
# scripts/i686-check.sh builds GoogleTest for it.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
