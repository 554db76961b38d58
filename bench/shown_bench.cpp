// shown_bench: what putting a text into the user's language costs (Shown, i18n/words.h), for the
// texts the window shows at each of the receiver's epochs and for a long failure line, in the
// language of the environment (run it with LANG=de_DE.UTF-8 or zh_CN.UTF-8; in English the
// catalog is not searched at all). Prints the microseconds per text, the best of five runs.
//
// Usage: LANG=de_DE.UTF-8 shown_bench [rounds]   (default 20000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "i18n/language.h"
#include "i18n/words.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
    const char* legend;
    std::vector<std::string> texts;
};

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
    if (rounds < 1 || rounds > 10000000) {
        std::fprintf(stderr, "usage: shown_bench [rounds 1..10000000]\n");
        return 2;
    }
    wren::UseUserLanguage();
    const Kind kinds[] = {
        {"an epoch's texts in the receiver view",
         {"No fix", "3D fix", "0 used / 12 in view",
          "waiting for a fix: 0:02, 12 satellites in view", "2026-12-18 14:52:35 UTC", "GPS",
          "GLONASS", "Galileo"}},
        {"a long failure line",
         {"The firmware update did not start and nothing was written: the receiver on COM8 "
          "(/dev/pts/1) at 115200 baud refused the loader request. The receiver is untouched and "
          "runs its own firmware. Run the update again."}},
        {"a line the catalog does not know",
         {"$GPGSV,3,1,12,05,30,131,,09,30,042,,10,33,194,,12,49,270,*77"}},
    };
    for (const Kind& kind : kinds) {
        double best = 1e9;
        size_t changed = 0;
        for (int run = 0; run < 5; ++run) {
            size_t bytes = 0;
            changed = 0;
            const auto start = Clock::now();
            for (long i = 0; i < rounds; ++i) {
                for (const std::string& text : kind.texts) {
                    const std::string shown = wren::Shown(text);
                    bytes += shown.size();
                    changed += shown != text;
                }
            }
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            best = std::min(best, us / (rounds * kind.texts.size()));
            if (bytes == 0) std::puts("");  // keeps the work
        }
        std::printf("%s: %.2f us a text (%zu of %zu texts translated)\n", kind.legend, best,
                    changed / rounds, kind.texts.size());
    }
    return 0;
}
