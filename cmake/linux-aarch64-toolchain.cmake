# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu): static programs that
# qemu-aarch64 runs on this machine, to check that an ARM build renders the same bytes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run through the emulator (CTest and GoogleTest's discovery take it from here).
find_program(XMSOLO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${XMSOLO_QEMU_AARCH64}")
# Headers and libraries of this target only (the cross toolchain's own folders and lib/aarch64-linux-gnu),
# never the host's; scripts/cross-check.sh builds GoogleTest for it.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Header-only helpers of the host (the fuzz input reader) are found too; system headers are the compiler's own.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
