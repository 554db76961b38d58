#include "i18n/language.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace wren {

std::string CatalogFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return WREN_INSTALLED_LOCALE_DIR;
    return (self.parent_path().parent_path() / "share" / "locale").string();
}

void UseUserLanguage() {
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const std::string folder = CatalogFolder();
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    // The C library's own messages (strerror, std::system_category) go into texts the JSON lines
    // and the logs carry, in English: its catalog is looked for where none can be.
    bindtextdomain("libc", "/dev/null");
}

}  // namespace wren
