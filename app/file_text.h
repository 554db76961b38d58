#pragma once
// The words for the local files wren reads: where it looks for them, and what the checked open
// (files/local_file.h) found, in one place for every file and every front end.
#include <string>

#include "files/local_file.h"

namespace wren {

// The folder a file given by name alone is looked for in: the current directory, or "the current
// folder" when that cannot be named.
std::string WorkingFolder();

// What the checked open found, as the rest of a sentence whose subject is the file ("cannot be read
// (Permission denied)", "is empty"). A missing file and one over its bound take the caller's words
// (where it was looked for; the bound), given as missing and tooLarge; error: the errno of an
// unreadable file. Usable: empty.
std::string FileVerdict(FileCheck check, int error, const std::string& missing,
                        const std::string& tooLarge);

}  // namespace wren
