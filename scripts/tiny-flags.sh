# The size build's configuration (sourced by tiny-build.sh and the size benchmark): the 32-bit
# program's size flags (win32-size-flags.sh), optimised as one program at link time (IEEE arithmetic
# is kept across the whole program as within each file, so the output does not change), no compiler
# ident strings, only the classic effect set's rules (the classic player plays by no other), only the
# classic load and plain rendering (none of the library's load options, stops, marks, levels, mutes,
# render options or names, which the classic player never uses), the octave powers multiplied
# together from a few factors instead of read from the full tables (the same powers), no reordering
# of instructions after register allocation (it saves nothing in bytes and makes the code compress
# worse), no thread-safe guards on local statics (there are none to guard), and only KERNEL32 linked
# besides the platform layer's WINMM, in place of the many system libraries CMake links into every
# Windows program.
source "$(dirname "${BASH_SOURCE[0]}")/win32-size-flags.sh"
TINY_CMAKE_ARGS=(-DXMSOLO_TINY=ON -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF
  "-DCMAKE_BUILD_TYPE=$WIN32_SIZE_BUILD_TYPE"
  "-DCMAKE_CXX_FLAGS=-Werror $WIN32_SIZE_CXX_FLAGS -DXMSOLO_CLASSIC_EFFECTS_ONLY -DXMSOLO_CLASSIC_PLAYER_ONLY -DXMSOLO_SMALL_PITCH_TABLES -fno-schedule-insns2 -flto -fno-ident -fno-threadsafe-statics"
  "-DCMAKE_EXE_LINKER_FLAGS=" "-DCMAKE_CXX_STANDARD_LIBRARIES=-lkernel32")
