// The sky the sim plays, read at the host's end and decoded by the receiver-state decoder: no fix
// before the time to first fix and one after it, SNR only for tracked satellites, whole GSV
// cycles, aiding that brings the fix sooner, and a recording played back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <tuple>

#include "receiver/nmea_state.h"
#include "sim/ephemeris_file.h"
#include "sim/nmea_player.h"
#include "sim/replay.h"
#include "sim/sim_fixture.h"
#include "sim/state_file.h"

namespace wren::sim::test {
namespace {

using Clock = Host::Clock;
using std::chrono::milliseconds;

constexpr int kBaud = 115200;

struct Line {
    std::string text;  // without CR LF
    // When the host had the line in hand, not when the sim sent it; lines that arrive in one read
    // get nearly the same time.
    Clock::time_point at;
};

// Whole lines as they arrive, until done(lines) holds or the limit passes. The first line is
// dropped: the host's open may have cut into it.
std::vector<Line> ReadLines(Host& host, milliseconds limit,
                            const std::function<bool(const std::vector<Line>&)>& done = {}) {
    std::vector<Line> lines;
    std::string pending;
    size_t seen = 0;
    bool first = true;
    host.ReadUntil(
        [&](const Bytes& got) {
            // The callback is handed everything read so far, so only the part past the last call
            // is new. Without this offset each line would be counted again at every read.
            pending.append(got.begin() + static_cast<long>(seen), got.end());
            seen = got.size();
            // Takes all complete lines out of the buffer. A CR whose LF has not come yet stays in
            // it until the next call.
            for (size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                if (!first) lines.push_back({pending.substr(0, end), Clock::now()});
                first = false;
                pending.erase(0, end + 2);
            }
            // Without a condition the answer is always false, and the read lasts for the full
            // limit.
            return done && done(lines);
        },
        limit);
    return lines;
}

// Field 0 is the address, so in "$GPGSV,3,1,11," field 2 is "1" and field 3 is "11". The last
// field ends at the star. A field past the end gives "", the same as an empty one.
std::string Field(const std::string& sentence, int n) {
    size_t start = 0;
    for (int i = 0; i < n && start != std::string::npos; ++i) {
        start = sentence.find(',', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return sentence.substr(start, sentence.find_first_of(",*", start) - start);
}

// One epoch as the decoder saw it at its RMC.
struct SeenEpoch {
    Clock::time_point at;
    ReceiverState state;
    int inView = 0;                 // the GSV cycles' own counts, summed
    std::set<std::string> talkers;  // "GNGGA", "GLGSV", ...
};

// Feeds every line from the first GGA on to the decoder; every one must decode.
std::vector<SeenEpoch> Decode(const std::vector<Line>& lines) {
    auto decoder = std::make_unique<CNmeaDecoder>();
    std::vector<SeenEpoch> epochs;
    SeenEpoch e;
    // Position 3 follows "$" and a two-letter talker, so this finds "$GPGGA," and "$GNGGA," alike.
    // Starting at a GGA keeps a half-heard epoch out of the counts; without any GGA the result is
    // empty.
    auto gga = std::find_if(lines.begin(), lines.end(),
                            [](const Line& l) { return l.text.find("GGA,") == 3; });
    for (const Line& line : std::span(gga, lines.end())) {
        EXPECT_EQ(decoder->Feed(line.text).use, SentenceUse::Decoded) << line.text;
        const std::string address = line.text.substr(1, 5);
        e.talkers.insert(address);
        // Every sentence of a GSV cycle repeats the total, so only the first one counts: three
        // sentences that say 11 add 11, not 33. With several systems the totals of their cycles
        // add up.
        if (address.substr(2) == "GSV" && Field(line.text, 2) == "1") {
            e.inView += std::stoi(Field(line.text, 3));
        }
        // The RMC closes an epoch. Its state is stored now, because the decoder goes on changing
        // with the next line; an epoch without its RMC at the end of the input is dropped.
        if (address.substr(2) == "RMC") {
            e.at = line.at;
            e.state = decoder->State();
            epochs.push_back(e);
            e = {};
        }
    }
    return epochs;
}

class SkyTest : public SimTest {
protected:
    // Both times are given by the test, so that a fix falls inside the few seconds it listens, or
    // clearly outside them.
    Options Sky(milliseconds cold, milliseconds aided) {
        Options o = Quiet(kBaud);
        o.pace = false;
        o.nmea = true;
        o.sky.timing.cold = cold;
        o.sky.timing.aided = aided;
        return o;
    }
};

TEST_F(SkyTest, NoFixBeforeTheColdTimeAndAFixAfterItWithWholeConsistentEpochs) {
    const struct {
        const char* legend;
        Talker talker;
        bool never;
        std::set<std::string> talkers;
    } cases[] = {
        {"GPS alone", Talker::Gp, false, {"GPGGA", "GPGSA", "GPGSV", "GPRMC"}},
        {"four systems",
         Talker::Gn,
         false,
         {"GNGGA", "GNGSA", "GPGSV", "GLGSV", "GAGSV", "GBGSV", "GNRMC"}},
        {"a receiver that never fixes", Talker::Gp, true, {"GPGGA", "GPGSA", "GPGSV", "GPRMC"}},
    };
    // Lies inside the 4200 ms of listening, so that epochs without a fix and epochs with one are
    // both heard.
    constexpr auto kCold = 2500ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Options o = Sky(kCold, 1000ms);
        o.sky.talker = c.talker;
        o.sky.timing.never = c.never;
        // Taken before the sim starts, so the ages measured from it are never shorter than the
        // sim's own. That keeps the lower bound on the first fix strict.
        const auto started = Clock::now();
        ASSERT_NO_FATAL_FAILURE(Start(o));
        Host host(Sim().SlavePath(), kBaud);
        const std::vector<SeenEpoch> epochs = Decode(ReadLines(host, 4200ms));
        ASSERT_GE(epochs.size(), 3u);
        int fixed = 0, trackedBefore = 0;
        for (const SeenEpoch& e : epochs) {
            const ReceiverState& s = e.state;
            EXPECT_EQ(e.talkers, c.talkers);
            // The decoder's count equals the sum of the announced totals only if no sentence of a
            // cycle is missing.
            EXPECT_EQ(s.satelliteCount, e.inView) << "every GSV cycle whole";
            int tracked = 0, used = 0;
            for (const SatelliteInView& sat : s.Satellites()) {
                tracked += sat.snr.has_value();
                used += sat.used;
                if (sat.used) {
                    EXPECT_TRUE(sat.snr.has_value()) << sat.number;
                }
            }
            if (!s.fixValid) {
                if (!c.never) {
                    // The 500 ms allow for the start-up between this test's clock and the sim's,
                    // and for the way to the host.
                    EXPECT_LT(e.at - started, kCold + 500ms);
                }
                EXPECT_EQ(s.quality, 0);
                EXPECT_EQ(s.fixMode, FixMode::None);
                EXPECT_FALSE(s.latitude.has_value());
                EXPECT_EQ(used, 0);
                // Four satellites are needed for a position, so a receiver without a fix may show
                // three at most.
                EXPECT_LE(tracked, 3);
                EXPECT_GE(tracked, trackedBefore) << "satellites found stay found";
                trackedBefore = tracked;
                continue;
            }
            ++fixed;
            EXPECT_GE(e.at - started, kCold);
            EXPECT_GE(s.quality, 1);
            EXPECT_EQ(s.fixMode, FixMode::ThreeD);
            ASSERT_TRUE(s.latitude.has_value());
            EXPECT_NEAR(*s.latitude, 48.1173, 0.001);
            EXPECT_GE(used, 4);
            // The number in the GGA has to agree with the satellites that are marked as used one
            // by one.
            EXPECT_EQ(s.satellitesUsed, used);
            EXPECT_TRUE(s.hdop.has_value() && *s.hdop > 0);
        }
        EXPECT_FALSE(epochs.front().state.fixValid);
        EXPECT_EQ(fixed > 0, !c.never);
        // Stopped before the snapshot so that nothing changes under it, and before the next case
        // starts a sim of its own.
        Sim().Stop();
        const Observed seen = Sim().Snapshot();
        EXPECT_EQ(seen.fix.fixed, !c.never);
        if (!c.never) {
            EXPECT_EQ(seen.fix.from, FixFrom::Start);
            EXPECT_GE(seen.fix.ttff, kCold);
            EXPECT_LE(seen.fix.ttff, kCold + 1100ms) << "the first epoch after the fix";
            ASSERT_TRUE(WriteStateFiles(m_dir, seen));
            std::ifstream in(m_dir / "state.json");
            const auto state = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
            const nlohmann::json fix = state.value("fix", nlohmann::json::object());
            EXPECT_EQ(fix.value("fixed", false), true) << state;
            EXPECT_EQ(fix.value("from", ""), "start") << state;
            EXPECT_EQ(fix.value("ttff_ms", -1LL), seen.fix.ttff.count()) << state;
        }
    }
}

// The sky follows from the seed and the clock alone: the same at the same second, another for
// another seed, moving over minutes; a higher satellite is heard more strongly.
TEST(SkyModel, FollowsFromSeedAndClockAndMoves) {
    // A fixed second in place of the real clock, so that each run sees the same sky.
    constexpr double t = 1.8e9;
    const auto sky = SatellitesAt(7, t, true);
    // Turns the satellites into tuples that can be compared, with the angles rounded to hundredths
    // of a degree.
    auto key = [](const std::vector<SkySatellite>& v) {
        std::vector<std::tuple<int, int, long, long, int>> k;
        for (const SkySatellite& s : v) {
            k.emplace_back(static_cast<int>(s.system), s.number, std::lround(s.elevation * 100),
                           std::lround(s.azimuth * 100), s.snr);
        }
        return k;
    };
    EXPECT_EQ(key(sky), key(SatellitesAt(7, t, true)));
    EXPECT_NE(key(sky), key(SatellitesAt(8, t, true)));
    EXPECT_NE(key(sky), key(SatellitesAt(7, t + 600, true)));
    std::map<System, int> perSystem;
    for (const SkySatellite& s : sky) {
        ++perSystem[s.system];
        EXPECT_GT(s.elevation, 0);
        EXPECT_LE(s.elevation, 90);
        EXPECT_GE(s.azimuth, 0);
        EXPECT_LT(s.azimuth, 360);
    }
    // A whole day of passes: the high satellites are heard better than the low ones.
    double high = 0, low = 0;
    int highs = 0, lows = 0;
    // A sample each half hour, 48 in all, gives enough passes at both heights for a fair average.
    for (double at = t; at < t + 86400; at += 1800) {
        for (const SkySatellite& s : SatellitesAt(7, at, true)) {
            EXPECT_GE(s.snr, 10);
            EXPECT_LE(s.snr, 55);
            if (s.elevation > 60) {
                high += s.snr;
                ++highs;
            } else if (s.elevation < 15) {
                low += s.snr;
                ++lows;
            }
        }
    }
    // Both counts are divisors below, so an empty group must end the test here.
    ASSERT_GT(highs, 0);
    ASSERT_GT(lows, 0);
    // The averages have to differ by more than 10, so a slight chance lead of the high satellites
    // does not pass.
    EXPECT_GT(high / highs, low / lows + 10);
    EXPECT_EQ(perSystem.size(), 4u);
    for (const auto& [system, n] : perSystem) EXPECT_LE(n, kMaxInView);
    // The last argument chooses between all four systems and GPS alone.
    for (const SkySatellite& s : SatellitesAt(7, t, false)) EXPECT_EQ(s.system, System::Gps);

    std::vector<SkySatellite> used(sky.begin(), sky.begin() + 3);
    for (SkySatellite& s : used) s.used = true;
    EXPECT_FALSE(DopsOf(used).has_value()) << "three satellites fix nothing";
    used = sky;
    for (SkySatellite& s : used) s.used = true;
    const auto dops = DopsOf(used);
    ASSERT_TRUE(dops.has_value());
    EXPECT_GT(dops->hdop, 0);
    EXPECT_LT(dops->hdop, dops->pdop);
    // The position error combines the horizontal and the vertical part as squares, so the three
    // values have to fit together and not only be plausible one by one.
    EXPECT_NEAR(dops->pdop * dops->pdop, dops->hdop * dops->hdop + dops->vdop * dops->vdop, 1e-9);
}

// The rule of the first fix, on a clock of the test's own: the cold time from the start, or the
// aided time from the aiding when that is sooner; a restart forgets the aiding unless kept.
TEST(FixRule, AidingHastensTheFixOnlyWhenSoonerAndARestartStartsCold) {
    using std::chrono::seconds;
    // The player is handed its times, so fourteen seconds of play pass without waiting.
    const Clock::time_point t0 = Clock::now();
    const auto utc = std::chrono::system_clock::now();
    const struct {
        const char* legend;
        std::vector<seconds> aids;  // after t0
        // Unset for a case without a restart; it then equals no second of the loop.
        std::optional<seconds> restart;
        bool keepAiding;
        seconds fixAt;  // after t0
        FixFrom from;
    } cases[] = {
        {"cold", {}, {}, false, seconds(10), FixFrom::Start},
        {"aided early", {seconds(1)}, {}, false, seconds(4), FixFrom::Aided},
        {"aided late: the cold time is sooner",
         {seconds(8)},
         {},
         false,
         seconds(10),
         FixFrom::Start},
        {"aided twice: the first counts",
         {seconds(1), seconds(2)},
         {},
         false,
         seconds(4),
         FixFrom::Aided},
        {"aided after the fix", {seconds(11)}, {}, false, seconds(10), FixFrom::Start},
        {"restart forgets", {seconds(1)}, seconds(2), false, seconds(12), FixFrom::Restart},
        {"restart keeps the aiding", {seconds(1)}, seconds(2), true, seconds(5), FixFrom::Restart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        Options o;
        // The cases follow from these two: aided at 1 fixes at 1 + 3 = 4; aided at 8 would fix at
        // 11, so the cold 10 wins. A restart at 2 fixes at 2 + 10 = 12, or at 2 + 3 = 5 with the
        // aiding kept.
        o.sky.timing = {.cold = seconds(10), .aided = seconds(3)};
        o.sky.keepAiding = c.keepAiding;
        Recorder recorder;
        NmeaPlayer player(o, recorder, {});
        player.Start(t0, FixFrom::Start);
        std::optional<seconds> fixedAt;
        // Runs past the latest expected fix at 12, so that the last rounds also check that a fix
        // is kept.
        for (int s = 0; s <= 14; ++s) {
            const seconds at(s);
            // Aiding and restart come before the epoch of the same second, so that this epoch
            // already follows from them.
            for (seconds aid : c.aids) {
                if (aid == at) player.Aided(t0 + aid);
            }
            if (c.restart == at) player.Start(t0 + at, FixFrom::Restart);
            const auto lines = player.Next(t0 + at, utc + at);
            ASSERT_FALSE(lines.empty());
            // The GGA leads each epoch, and this run of empty fields ending in quality 0 appears
            // in it only without a fix.
            const bool fix = lines.front().find(",,,,,0,00,") == std::string::npos;
            if (fix && !fixedAt) fixedAt = at;
            EXPECT_EQ(fix, fixedAt.has_value()) << "a fix once had is kept: " << s << " s";
        }
        EXPECT_EQ(fixedAt, c.fixAt);
        const FixRecord fix = recorder.Snapshot().fix;
        EXPECT_TRUE(fix.fixed);
        EXPECT_EQ(fix.from, c.from);
        // A restart counts as another start, whether or not the aiding is kept.
        EXPECT_EQ(fix.starts, c.restart ? 2 : 1);
    }
}

// ROM-aiding messages: the PC time and a record per satellite, as the host builds them.
Bytes PcTimeFrame(std::chrono::system_clock::time_point t) {
    // The time is sent in UTC. The year goes high byte first, so 2025 is sent as 07 E9, and tm_mon
    // counts from 0, hence the 1 added to the month.
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm u{};
    gmtime_r(&secs, &u);
    const int year = u.tm_year + 1900;
    return FrameOf({0x01, 0x02, static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(year),
                    static_cast<uint8_t>(u.tm_mon + 1), static_cast<uint8_t>(u.tm_mday),
                    static_cast<uint8_t>(u.tm_hour), static_cast<uint8_t>(u.tm_min),
                    static_cast<uint8_t>(u.tm_sec), 0x09, 0xC4, 0x2F, 0x44, 0x00, 0x64});
}

// The file has to hold at least index + 1 records, since nothing is checked here. The record's
// first byte is not sent; 0x00 stands in its place, then come the second byte and the rest, so the
// payload is one byte longer than a record.
Bytes RecordFrame(const std::vector<uint8_t>& file, int index) {
    const auto* record = file.data() + static_cast<size_t>(index) * kEphemerisRecord;
    Bytes payload = {0x31, 0x00, record[1]};
    payload.insert(payload.end(), record + 2, record + kEphemerisRecord);
    return FrameOf(payload);
}

TEST_F(SkyTest, AidingForTheCurrentTimeBringsTheFixSooner) {
    using std::chrono::hours;
    const auto now = std::chrono::system_clock::now();
    // Starts an hour back, so that the present lies inside the span it covers; the stale one
    // begins 400 days ago.
    const std::vector<uint8_t> current = MakeEphemerisFile(SpecStartingAt(now - hours(1)));
    const std::vector<uint8_t> stale = MakeEphemerisFile(SpecStartingAt(now - hours(24 * 400)));
    auto upload = [](Host& host, const std::vector<uint8_t>& file) {
        unsigned sum = 0;
        for (uint8_t b : file) sum += b;
        // The command goes out as a binary frame, and whatever comes back in the next 100 ms is
        // read off before the text replies begin.
        host.Write(FrameOf({0x35}));
        host.ReadFor(100ms);
        char header[96];
        std::snprintf(header, sizeof header, "BINSIZE = %zu Checksum = %u Checksumb = %u ",
                      file.size(), sum % 256, sum % 256);  // under 64 KiB: both sums agree
        host.Write(TextOf(header));
        EXPECT_EQ(host.ReadText(1500ms), "OK");
        host.Write(Bytes(file.begin(), file.end()));
        std::string reply;
        // The file is written in one go, so the replies to its blocks queue up; they are skipped
        // until "END". Eight reads bound the loop if it never comes.
        for (int i = 0; i < 8 && reply != "END"; ++i) reply = host.ReadText(1500ms);
        EXPECT_EQ(reply, "END");
    };
    // The time goes first, since the records are judged against it. Without it even current
    // records bring no earlier fix.
    auto rom = [](Host& host, const std::vector<uint8_t>& file, bool withTime) {
        if (withTime) host.Write(PcTimeFrame(std::chrono::system_clock::now()));
        for (int i = 0; i < 8; ++i) host.Write(RecordFrame(file, i));
    };
    const struct {
        const char* legend;
        std::function<void(Host&)> aid;
        bool aided;
    } cases[] = {
        {"an ephemeris upload for now", [&](Host& h) { upload(h, current); }, true},
        {"an ephemeris upload of a year ago", [&](Host& h) { upload(h, stale); }, false},
        {"ROM records with the PC time", [&](Host& h) { rom(h, current, true); }, true},
        {"ROM records without the PC time", [&](Host& h) { rom(h, current, false); }, false},
        {"old ROM records with the PC time", [&](Host& h) { rom(h, stale, true); }, false},
    };
    constexpr auto kAided = 1000ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        // With a cold time of 30 s, a fix within the 3 s waited for below can come from aiding
        // alone.
        ASSERT_NO_FATAL_FAILURE(Start(Sky(30s, kAided)));
        {
            Host host(Sim().SlavePath(), kBaud);
            c.aid(host);
            host.ReadFor(200ms);  // the last record's ACK
        }
        // Taken once the host is done, so the aiding the sim counts from cannot lie later.
        const auto aidedBy = std::chrono::system_clock::now();
        const bool fixed = Sim().WaitFor([](const Observed& o) { return o.fix.fixed; }, 3s);
        EXPECT_EQ(fixed, c.aided);
        const FixRecord fix = Sim().Snapshot().fix;
        // Aiding that is not accepted leaves the record as it was at the start.
        EXPECT_EQ(fix.from, c.aided ? FixFrom::Aided : FixFrom::Start);
        if (c.aided) {
            EXPECT_GE(fix.ttff, kAided);
            EXPECT_LE(fix.ttff, kAided + 1100ms) << "the first epoch after the fix";
            EXPECT_LE(fix.since, aidedBy);
        }
        Sim().Stop();
    }
}

// A sentence as `wren-cli monitor` writes it: no line end.
std::string Monitored(std::string_view body) {
    // Removes the CR LF, which is two characters; the checksum stays.
    std::string s = Sentence(body);
    return s.substr(0, s.size() - 2);
}

// A recording of three epochs, a line without a time among them.
const std::vector<std::string> kRecording = {
    Monitored("GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
    Monitored("GPRMC,120000.00,A,4807.038,N,01131.000,E,0.0,0.0,010125,,,A"),
    Monitored("GPTXT,01,01,02,ANTENNA OK"),
    Monitored("GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
    Monitored("GPRMC,120001.00,A,4807.038,N,01131.000,E,0.0,0.0,010125,,,A"),
    Monitored("GPGGA,120002.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
    Monitored("GPRMC,120002.00,A,4807.038,N,01131.000,E,0.0,0.0,010125,,,A"),
};

class ReplayTest : public SkyTest {
protected:
    // Each call overwrites the same file, and an empty list leaves an empty file. The stream
    // closes on return, so the sim finds the text complete. Lines end in a bare "\n" here, while
    // ReadLines splits at CR LF, so the player has to supply that line end.
    std::filesystem::path Recording(const std::vector<std::string>& lines) {
        const auto path = m_dir / "recording.nmea";
        std::ofstream out(path);
        for (const std::string& l : lines) out << l << "\n";
        return path;
    }
};

TEST_F(ReplayTest, PlaysTheRecordingAnEpochASecondOrAsFastAsTheHostReads) {
    for (const bool pace : {true, false}) {
        SCOPED_TRACE(pace ? "an epoch a second" : "unpaced");
        Options o = Sky(1s, 1s);
        // Overrides the unpaced setting that Sky() makes.
        o.pace = pace;
        o.sky.replay = Recording(kRecording);
        // The host opens before the sim starts sending, so it hears the first line too.
        ASSERT_NO_FATAL_FAILURE(Start(o));
        Host host(Sim().SlavePath(), kBaud, /*keepInput=*/true);
        // Stops one line short of the recording, because ReadLines drops the first line it gets.
        // Line i heard is therefore line i + 1 of the recording.
        std::vector<Line> lines = ReadLines(
            host, 4s, [](const std::vector<Line>& l) { return l.size() + 1 == kRecording.size(); });
        ASSERT_EQ(lines.size() + 1, kRecording.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, kRecording[i + 1]);
        // Lines 1-2 close the first epoch, 3-4 the second (its TXT joined the first), 5 the third.
        const auto secondEpoch = lines[2].at - lines[1].at;
        const auto thirdEpoch = lines[4].at - lines[3].at;
        if (pace) {
            // A second apart in principle; 700 ms leaves room for a late read of the earlier line.
            EXPECT_GE(secondEpoch, 700ms);
            EXPECT_GE(thirdEpoch, 700ms);
        } else {
            // Paced, the three epochs would spread over two seconds, so this bound tells the two
            // apart.
            EXPECT_LT(lines.back().at - lines.front().at, 500ms);
        }
        // Longer than one epoch, so a recording that starts over, or a generated sky that takes
        // its place, would be heard.
        EXPECT_TRUE(ReadLines(host, 1300ms).empty()) << "played once";
        EXPECT_EQ(Sim().Snapshot().replayEpochs, 3);
        Sim().Stop();
    }
}

TEST_F(ReplayTest, RefusesWhatIsNoRecordingAndSaysWhatToDo) {
    const auto big = m_dir / "big.nmea";
    std::filesystem::resize_file(Recording({}), 0);
    // resize_file needs a file that exists, so it is created empty first.
    std::ofstream(big).close();
    // One byte over the limit, 16777217, reached by setting the size without writing the content.
    std::filesystem::resize_file(big, static_cast<uintmax_t>(kMaxReplayBytes) + 1);
    // Opening a FIFO to read normally blocks until a writer comes, and none does here; the refusal
    // must not depend on opening it that way.
    const auto fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto wide = m_dir / "wide.nmea";
    std::ofstream(wide) << kRecording[0] << "\n$GPTXT," << std::string(600, 'x') << "\n";
    const struct {
        std::filesystem::path file;
        const char* says;
    } cases[] = {
        {m_dir / "missing.nmea", "no such file; give a recording of plain NMEA lines"},
        {big, "16777217 bytes is over the 16 MiB a recording may hold; cut it shorter"},
        {fifo, "not a regular file"},
        {m_dir, "not a regular file"},
        {m_dir / "recording.nmea", "the file is empty"},
        {wide, "line 2 is over 512 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        Options o = Sky(1s, 1s);
        o.sky.replay = c.file;
        // A simulator of its own, since this start is meant to fail and its error text is wanted.
        Simulator sim(o);
        std::string error;
        EXPECT_FALSE(sim.Start(&error));
        // rfind with position 0 asks whether the text begins with the option and the path, so the
        // user sees which argument to change.
        EXPECT_EQ(error.rfind("--replay " + c.file.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(m_dir / "ports" / "COM7")) << "nothing linked";
    }
}

}  // namespace
}  // namespace wren::sim::test
