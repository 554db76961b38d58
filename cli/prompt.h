#pragma once
// Reading the answer to a question on the terminal in a way another thread can cut short: a
// signal that ends the program must not wait for the user to press Enter.
#include <optional>
#include <string>

#include "serial/wake_fd.h"

namespace wren {

// One line from fd, without its line end. nullopt when wake was signalled first, or at the end
// of the input (the terminal went away).
std::optional<std::string> ReadAnswer(int fd, const WakeFd& wake);

}  // namespace wren
