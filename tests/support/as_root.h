#pragma once
// Mode bits do not hold root back: a case that needs them cannot show anything when the tests run
// as root. Such a case is skipped, and says so.
#include <unistd.h>

#include <cstdio>

namespace wren::test {

// True (after printing a note) when the case must be skipped because the tests run as root.
inline bool SkippedAsRoot(const char* legend) {
    if (::geteuid() != 0) return false;
    std::printf("[ NOTE ] skipped \"%s\": running as root, which reads it anyway\n", legend);
    return true;
}

}  // namespace wren::test
