#pragma once
// Numbers a person reads, with the decimal mark of the user's locale ("13,4" in German), asked of
// the locale without changing the process's own (which keeps '.').
#include <string>

namespace wren {

// value with decimals (0 to 9) digits after the mark.
std::string ShownNumber(double value, int decimals);

}  // namespace wren
