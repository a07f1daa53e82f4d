# The size build's configuration (sourced by tiny-build.sh and the size benchmark): the 32-bit
# program's size flags (win32-size-flags.sh) at -Oz, optimised as one program at link time (IEEE
# arithmetic is kept across the whole program as within each file, so the output does not change),
# no compiler ident strings, only the classic effect set's rules (the classic player plays by no
# other), only the classic load and plain rendering (none of the library's load options, stops,
# marks, levels, mutes, render options or names, which the classic player never uses), the octave
# powers multiplied together from a few factors and the auto-vibrato sine from its first quarter
# instead of read from full tables (the same values), no frame pointer, no reordering of
# instructions after register allocation (it saves nothing in bytes and makes the code compress
# worse), no thread-safe guards on local statics (there are none to guard), and only KERNEL32 linked
# besides the platform layer's WINMM, in place of the many system libraries CMake links into every
# Windows program. None of these changes what is computed, only how the instructions are chosen.
source "$(dirname "${BASH_SOURCE[0]}")/win32-size-flags.sh"
TINY_OPTIMIZE="-Oz -DNDEBUG"
# What decides the engine's code beyond the Windows size flags (scripts/tiny-i686-check.sh renders
# with it under qemu-i386), then the whole program's flags.
TINY_ENGINE_FLAGS="-DXMSOLO_CLASSIC_EFFECTS_ONLY -DXMSOLO_CLASSIC_PLAYER_ONLY \
-DXMSOLO_SMALL_PITCH_TABLES -fomit-frame-pointer -fno-schedule-insns2 -flto"
TINY_CXX_FLAGS="-Werror $WIN32_SIZE_CXX_FLAGS $TINY_ENGINE_FLAGS -fno-ident -fno-threadsafe-statics"
# The 32-bit program is tuned for the plain i686, whose instruction choices are the shortest and
# compress best; 64-bit processors know no such tuning.
TINY32_TUNE="-mtune=pentiumpro"
TINY_CMAKE_ARGS=(-DXMSOLO_TINY=ON -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF
  "-DCMAKE_BUILD_TYPE=$WIN32_SIZE_BUILD_TYPE" "-DCMAKE_CXX_FLAGS_MINSIZEREL=$TINY_OPTIMIZE"
  "-DCMAKE_CXX_FLAGS=$TINY_CXX_FLAGS $TINY32_TUNE"
  "-DCMAKE_EXE_LINKER_FLAGS=" "-DCMAKE_CXX_STANDARD_LIBRARIES=-lkernel32")
# The 64-bit twin: the same without the 32-bit tuning (the later setting wins).
TINY64_CMAKE_ARGS=("${TINY_CMAKE_ARGS[@]}" "-DCMAKE_CXX_FLAGS=$TINY_CXX_FLAGS")
