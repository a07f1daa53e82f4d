# Turns a binary file into a C++ source that defines moduleImage and moduleImageSize.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\nextern const unsigned char moduleImage[];\nextern const int32_t moduleImageSize;\nalignas(16) const unsigned char moduleImage[] = {\n${bytes}\n};\nconst int32_t moduleImageSize = ${size};\n")
