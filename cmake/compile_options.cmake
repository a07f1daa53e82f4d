# Compiler settings of every target in this project (directory-scoped, so a parent project's targets
# are not touched).

# The output is defined bit for bit, so floating point must keep IEEE semantics everywhere.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
# GCC's basic-block vectorizer (GCC 12 at -O2 and above) turns single(x) widened back to double into
# plain x when two such values are computed side by side, losing a rounding the output depends on.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()
# (Emscripten calls itself x86 but has no x87 to avoid: WebAssembly's arithmetic is IEEE already.)
if(NOT EMSCRIPTEN AND (CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)))
  add_compile_options(-msse2 -mfpmath=sse)
endif()

set(XMSOLO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(XMSOLO_SANITIZE)
  add_compile_options(-fsanitize=${XMSOLO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # The compiler may then assume every enum holds one of its values: a check against a value from outside
  # that the library relies on would compile away, and the tests would see it.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fstrict-enums>)
  add_link_options(-fsanitize=${XMSOLO_SANITIZE})
endif()

# libFuzzer targets (clang only): every library gets coverage instrumentation, the targets link the fuzzer.
option(XMSOLO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(XMSOLO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The library's code: a shared library exports only the C API, and nothing in it throws or asks for
# run-time types, so a C program links it without the C++ runtime's exception support.
function(xmsolo_library_code target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
