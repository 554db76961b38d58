#pragma once
// LD_PRELOAD for a program of this build that is to load a library before its own: a stand-in
// for a driver (block_open), the fake device tree's library (umockdev). AddressSanitizer refuses
// to start a program whose first library is not its runtime, so in such a build the runtime found
// when the build was configured (WREN_SANITIZER_RUNTIME) leads the list; the preloaded library
// then sits between the sanitizer's interceptors and the C library, as it would between the
// program and the C library elsewhere.
#include <string>

namespace wren::test {

inline std::string PreloadList(const std::string& libraries) {
    const std::string runtime = WREN_SANITIZER_RUNTIME;
    return runtime.empty() ? libraries : runtime + ":" + libraries;
}

}  // namespace wren::test
