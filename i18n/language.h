#pragma once
// The user's language for the texts wren shows a person. Only the messages and the character
// type follow the user: the numbers the process writes (snprintf, the JSON lines, the logs) and
// the numbers it parses keep the C locale's '.', so LC_NUMERIC and LC_ALL are never set.
#include <string>

namespace wren {

// The gettext domain of wren's catalog.
inline constexpr const char* kTextDomain = "wren";

// Follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG for the messages, and binds the catalog in
// <the program's folder>/../share/locale: build/share/locale in the build tree, /usr/share/locale
// when installed. The C library's messages (strerror) stay English. Call it at the start of main,
// before any thread.
void UseUserLanguage();

// The folder UseUserLanguage binds the catalog in.
std::string CatalogFolder();

}  // namespace wren
