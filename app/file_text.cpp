/*
 * Turns the outcome of a file check, and the current directory, into words for messages.
 */
#include "app/file_text.h"

#include <cstring>
#include <filesystem>

namespace wren {

std::string WorkingFolder() {
    // With an error_code, a failed lookup gives an empty path instead of throwing, which leads to
    // the fallback.
    std::error_code ec;
    std::string where = std::filesystem::current_path(ec).string();
    return where.empty() ? "the current folder" : where;
}

std::string FileVerdict(FileCheck check, int error, const std::string& missing,
                        const std::string& tooLarge) {
    switch (check) {
        case FileCheck::Usable:
            return {};
        case FileCheck::Missing:
            return missing;
        case FileCheck::Unreadable:
            // An errno of 0 carries no reason, and strerror(0) would read like success.
            return "cannot be read (" +
                   (error != 0 ? std::string(std::strerror(error)) : "unknown error") + ")";
        case FileCheck::NotRegular:
            return "is not a regular file (a folder, device or pipe)";
        case FileCheck::Empty:
            return "is empty";
        case FileCheck::TooLarge:
            return tooLarge;
    }
    // Reached only by a value outside the cases above.
    return "cannot be used";
}

}  // namespace wren
