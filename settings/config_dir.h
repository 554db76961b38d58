#pragma once
#include <filesystem>

namespace wren {

// $WREN_CONFIG_DIR, else $XDG_CONFIG_HOME/wren, else ~/.config/wren. Not created here.
std::filesystem::path ConfigDir();

// Creates the folder (and its parents) with mode 0700 if it is missing; false on failure.
bool EnsureDir(const std::filesystem::path& dir);

}  // namespace wren
