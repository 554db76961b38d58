/*
 * Picks the program's configuration folder from the environment, then the home folder, as a path
 * only; creating it is a separate step.
 */
#include "settings/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace wren {

namespace {
// A variable set to an empty text counts as unset, so the next choice is tried.
const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
}  // namespace

std::filesystem::path ConfigDir() {
    if (const char* dir = NonEmptyEnv("WREN_CONFIG_DIR")) return dir;
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"))
        return std::filesystem::path(xdg) / "wren";
    const char* home = NonEmptyEnv("HOME");
    if (!home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    return std::filesystem::path(home) / ".config" / "wren";
}

bool EnsureDir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    // Narrowed after creation, as create_directories takes no mode. A folder that was already
    // there returned above and keeps its own.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    return true;
}

}  // namespace wren
