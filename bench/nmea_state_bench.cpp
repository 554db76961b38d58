// nmea_state_bench: how many sentences a second the receiver-state decoder takes on one core.
// One epoch of a multi-system receiver (GN fix sentences, a GSA per system, GSV per system on
// two signals, VTG, ZDA, a proprietary line) is fed over and over;
// the state is read once per epoch, as the reader publishes it, which rebuilds the satellites
// table. Prints the best of five runs.
//
// Usage: nmea_state_bench [epochs]   (default 200000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "receiver/nmea_state.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Sentence(const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char sum[8];
    std::snprintf(sum, sizeof sum, "*%02X\r", x);
    return "$" + body + sum;
}

// A GSV cycle of `count` satellites numbered from `first`, on `signal`.
void AddCycle(std::vector<std::string>& out, const char* talker, int first, int count, int signal) {
    const int total = (count + 3) / 4;
    for (int i = 0; i < total; ++i) {
        std::string body = std::string(talker) + "GSV," + std::to_string(total) + "," +
                           std::to_string(i + 1) + "," + std::to_string(count);
        for (int k = i * 4; k < std::min(count, i * 4 + 4); ++k) {
            char sat[32];
            std::snprintf(sat, sizeof sat, ",%02d,%02d,%03d,%02d", first + k, (k * 7) % 90,
                          (k * 37) % 360, 20 + k % 30);
            body += sat;
        }
        out.push_back(Sentence(body + "," + std::to_string(signal)));
    }
}

std::vector<std::string> Epoch() {
    std::vector<std::string> e = {
        Sentence("GNRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,A,V"),
        Sentence("GNVTG,77.52,T,,M,0.004,N,0.007,K,A"),
        Sentence("GNGGA,083559.00,4717.11437,N,00833.91522,E,1,12,0.71,499.6,M,48.0,M,,"),
        Sentence("GNGSA,A,3,05,13,15,20,02,06,,,,,,,1.20,0.71,0.97,1"),
        Sentence("GNGSA,A,3,65,71,72,,,,,,,,,,1.20,0.71,0.97,2"),
        Sentence("GNGSA,A,3,11,12,,,,,,,,,,,1.20,0.71,0.97,3"),
        Sentence("GNGSA,A,3,,,,,,,,,,,,,1.20,0.71,0.97,4"),
        Sentence("PUBX,00,083559.00,4717.113210,N,00833.915187,E,546.589,G3,2.1,2.0,0.007,77.52,"
                 "0.007,,0.92,1.19,0.77,9,0,0"),
    };
    AddCycle(e, "GP", 1, 12, 1);
    AddCycle(e, "GP", 1, 6, 7);
    AddCycle(e, "GL", 65, 9, 1);
    AddCycle(e, "GA", 1, 8, 7);
    AddCycle(e, "GB", 1, 11, 1);
    e.push_back(Sentence("GNZDA,083559.00,09,12,2002,00,00"));
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const long epochs = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200000;
    const std::vector<std::string> epoch = Epoch();
    static wren::CNmeaDecoder decoder;  // a few tens of kilobytes: kept off the stack
    double best = 0;
    long checksum = 0;
    for (int run = 0; run < 5; ++run) {
        decoder.Reset();
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < epochs; ++i) {
            for (const std::string& s : epoch) {
                checksum += static_cast<int>(decoder.Feed(s).use);
            }
            checksum += decoder.State().satelliteCount;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(epochs) * epoch.size() / seconds);
    }
    const wren::ReceiverState& s = decoder.State();
    std::printf("epoch: %zu sentences, %d satellites in view, fix %s\n", epoch.size(),
                s.satelliteCount, s.fixValid ? "valid" : "none");
    std::printf("decoder: %.0f sentences/s on one core, %.0f epochs/s (check %ld)\n", best,
                best / epoch.size(), checksum);
    return s.fixValid && s.satelliteCount > 0 ? 0 : 1;
}
