# Turns one file into a C++ source that defines a loader-image function of loader_images.h.
# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed.cmake
foreach(var INPUT OUTPUT FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INPUT}" OR IS_DIRECTORY "${INPUT}")
  message(FATAL_ERROR "embed.cmake: ${INPUT} is not a file")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${INPUT} is empty; a loader image cannot be empty")
endif()
math(EXPR size "${digits} / 2")

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
string(REGEX REPLACE "\n    $" "" bytes "${bytes}")

file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [=[
// Generated from @INPUT@ by resources/embed.cmake; do not edit.
#include "resources/loader_images.h"

namespace wren {
namespace {

constexpr uint8_t kBytes[@size@] = {
    @bytes@
};

}  // namespace

EmbeddedImage @FUNCTION@() { return {kBytes, sizeof(kBytes)}; }

}  // namespace wren
]=])
# file(CONFIGURE) leaves an unchanged file alone; the build needs the output newer than its inputs.
file(TOUCH "${OUTPUT}")
