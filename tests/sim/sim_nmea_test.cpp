// The sentences the sim streams, read as raw lines at the host's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

// The sentence's own checksum against the XOR of everything between "$" and "*".
bool ChecksumHolds(const std::string& s) {
    // Exactly two characters must follow the star, so a sentence with a cut checksum or with text
    // behind it fails. The shortest form that can pass has four characters, "$*00".
    auto star = s.find('*');
    if (s.size() < 4 || s[0] != '$' || star == std::string::npos || star + 3 != s.size()) {
        return false;
    }
    unsigned x = 0;
    for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(s[i]);
    // The XOR of bytes stays below 256, so two digits and the terminator fit. The digits are upper
    // case; a lower-case checksum does not match.
    char want[3];
    std::snprintf(want, sizeof want, "%02X", x);
    return s.substr(star + 1) == want;
}

// Seconds of the day from "hhmmss".
int SecondsOf(const std::string& hhmmss) {
    // "123519" gives 43200 + 2100 + 19 = 45319.
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(2, 2)) * 60 +
           std::stoi(hhmmss.substr(4, 2));
}

// The parameter switches the garbage between sentences on or off.
class NmeaTest : public SimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NmeaTest, SentencesCarryValidChecksumsAndTheClocksTime) {
    Options o = Quiet(115200);
    o.nmea = true;
    o.faults.garbage = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(o));
    Host host(Sim().SlavePath(), 115200);
    Bytes got = host.ReadUntil(
        [](const Bytes& b) {
            // Two RMC sentences: a whole second's worth lies between them.
            const Bytes rmc = {'G', 'P', 'R', 'M', 'C'};
            auto first = std::search(b.begin(), b.end(), rmc.begin(), rmc.end());
            // Starting one past the first match keeps the search from finding the same RMC again.
            return first != b.end() &&
                   std::search(first + 1, b.end(), rmc.begin(), rmc.end()) != b.end();
        },
        3s);
    std::time_t now = std::time(nullptr);

    std::set<std::string> kinds;
    int linesWithJunk = 0;
    std::string text(got.begin(), got.end());
    size_t pos = text.find("\r\n");  // the first line may have been cut by the host's open
    while (pos != std::string::npos) {
        size_t next = text.find("\r\n", pos + 2);
        // What follows the last line end is an unfinished sentence and is not judged.
        if (next == std::string::npos) break;
        std::string line = text.substr(pos + 2, next - pos - 2);
        pos = next;
        size_t dollar = line.find('$');
        ASSERT_NE(dollar, std::string::npos) << line;
        // Anything before the first "$" counts as junk; the sentence after it must still be whole.
        std::string junk = line.substr(0, dollar);
        if (!junk.empty()) ++linesWithJunk;
        EXPECT_EQ(junk.find('\xA0'), std::string::npos);
        EXPECT_EQ(junk.find('\0'), std::string::npos);
        std::string sentence = line.substr(dollar);
        EXPECT_TRUE(ChecksumHolds(sentence)) << sentence;
        kinds.insert(sentence.substr(0, 6));
        if (sentence.rfind("$GPRMC,", 0) == 0) {
            std::tm utc{};
            gmtime_r(&now, &utc);
            int clock = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
            // The second term below covers midnight: 86398 against a clock of 1 differs by 86397,
            // but 86400 - 86397 leaves 3 seconds.
            int diff = std::abs(SecondsOf(sentence.substr(7, 6)) - clock);
            EXPECT_LE(std::min(diff, 86400 - diff), 5) << sentence;
            EXPECT_EQ(std::count(sentence.begin(), sentence.end(), ','), 12) << sentence;
        }
    }
    // Junk must appear when it is asked for and must be absent when it is not.
    EXPECT_EQ(linesWithJunk > 0, GetParam());
    EXPECT_EQ(kinds, (std::set<std::string>{"$GPGGA", "$GPGSA", "$GPGSV", "$GPRMC"}));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutGarbage, NmeaTest, ::testing::Bool());

}  // namespace
}  // namespace wren::sim::test
