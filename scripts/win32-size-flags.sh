# The 32-bit Windows program is built for size (sourced by windows-build.sh and the size benchmark):
# nothing in it throws or asks for run-time types, so it needs neither unwind tables nor the C++
# runtime; unused functions are dropped (zero-filled records stay out of the file: no -fdata-sections,
# which would put them into the data section on this target); it mixes with the plain mixer, as the
# fast kernels' gain lies in the wide ones this target does not have.
WIN32_SIZE_BUILD_TYPE=MinSizeRel
WIN32_SIZE_CXX_FLAGS="-fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables \
-ffunction-sections -DXMSOLO_MIX_REFERENCE_ONLY"
WIN32_SIZE_LINK_FLAGS="-Wl,--gc-sections"
