// The receiver view's words from a snapshot, and the status line's notes about the link: the
// connect until the first sentence, silence, and bytes that form no sentence (a wrong rate).
#include "app/receiver_view_text.h"

#include <gtest/gtest.h>

namespace wren {
namespace {

using namespace std::chrono_literals;

// Checks the words the receiver view makes from snapshots and the status line notes that
// CLinkWatch makes over time. Two helpers, this one for a satellite and Waiting for a snapshot
// without a fix, build the input, and the tests then change single fields and compare whole
// strings. The text functions are given just a state, a snapshot or a satellite, whereas
// CLinkWatch remembers earlier calls, so the order of its calls and their times matter.
SatelliteInView Sat(Constellation system, int number, std::optional<int8_t> snr, bool used) {
    SatelliteInView s;
    s.system = system;
    s.number = static_cast<int16_t>(number);
    s.snr = snr;
    s.used = used;
    s.elevation = 45;
    s.azimuth = 120;
    return s;
}

// Builds a snapshot without a fix, with one satellite for each signal value, numbered from 1. Both
// sentence counts are 10, so the receiver counts as heard unless a test sets them to zero.
ReceiverSnapshot Waiting(double seconds, std::initializer_list<std::optional<int8_t>> snrs) {
    ReceiverSnapshot snap;
    snap.secondsSinceStart = seconds;
    snap.decoded = 10;
    snap.received = 10;
    for (const auto& snr : snrs) {
        // satelliteCount is both the next free slot and, plus one, the satellite's number, so it
        // may only go up after the slot is filled.
        snap.state.satellites[static_cast<size_t>(snap.state.satelliteCount)] =
            Sat(Constellation::Gps, snap.state.satelliteCount + 1, snr, false);
        ++snap.state.satelliteCount;
    }
    return snap;
}

TEST(ReceiverViewText, FixBadgeFollowsModeAndQuality) {
    struct Case {
        const char* legend;
        bool valid;
        std::optional<FixMode> mode;
        std::optional<int8_t> quality;
        const char* text;
    };
    // fixValid outranks the mode: the first case has a 3D mode and still reads "No fix". Quality 2
    // adds DGPS, and a valid fix without a mode is simply "Fix".
    const Case cases[] = {
        {"no fix, whatever GSA last said", false, FixMode::ThreeD, 1, "No fix"},
        {"2D", true, FixMode::TwoD, 1, "2D fix"},
        {"3D", true, FixMode::ThreeD, 1, "3D fix"},
        {"3D differential", true, FixMode::ThreeD, 2, "3D fix DGPS"},
        {"a fix without GSA", true, std::nullopt, 1, "Fix"},
    };
    for (const Case& c : cases) {
        ReceiverState state;
        state.fixValid = c.valid;
        state.fixMode = c.mode;
        state.quality = c.quality;
        EXPECT_EQ(FixBadgeText(state), c.text) << c.legend;
    }
}

TEST(ReceiverViewText, FieldsSayOnlyWhatTheReceiverSent) {
    // The same state is filled step by step, so each check also shows that fields still missing
    // leave no gap or placeholder in the text.
    ReceiverState state;
    EXPECT_EQ(UtcText(state), "");
    EXPECT_EQ(PositionText(state), "");
    EXPECT_EQ(AltitudeText(state), "");
    EXPECT_EQ(DopText(state), "");
    state.time = TimeOfDay{9, 5, 7, 0};
    EXPECT_EQ(UtcText(state), "09:05:07 UTC");
    state.date = UtcDate{2026, 12, 18};
    EXPECT_EQ(UtcText(state), "2026-12-18 09:05:07 UTC");
    // The sign becomes a letter and the value is rounded to five decimals: -33.856784 reads
    // 33.85678 S, and -0.5 reads 0.50000 W.
    state.latitude = -33.856784;
    state.longitude = -0.5;
    EXPECT_EQ(PositionText(state), "33.85678\u00b0 S, 0.50000\u00b0 W");
    state.pdop = 2.04;
    EXPECT_EQ(DopText(state), "PDOP 2.0");
    // HDOP is set after PDOP but printed before it. One decimal is kept, so 0.96 becomes 1.0.
    state.hdop = 0.96;
    EXPECT_EQ(DopText(state), "HDOP 1.0  PDOP 2.0");
    // GGA's count, else the satellites GSA named.
    state.satellites[0] = Sat(Constellation::Gps, 3, 40, true);
    state.satellites[1] = Sat(Constellation::Glonass, 70, std::nullopt, false);
    state.satelliteCount = 2;
    EXPECT_EQ(SatelliteCountText(state), "1 used / 2 in view");
    // The reported count wins even when it exceeds the satellites in view: 9 used of 2.
    state.satellitesUsed = 9;
    EXPECT_EQ(SatelliteCountText(state), "9 used / 2 in view");
}

TEST(ReceiverViewText, FirstFixSaysWhatItCountsFrom) {
    ReceiverSnapshot fixed = Waiting(20, {40});
    fixed.state.fixValid = true;
    fixed.ttffSeconds = 6.84;
    fixed.since = FixStart::EphemerisUpload;
    // These snapshots are copies, so each must be taken after the fields it shares are set and
    // before its own are changed.
    ReceiverSnapshot afterUpdate = fixed;
    afterUpdate.since = FixStart::FirmwareUpdate;
    // 16 s is just past the 15 s the text allows. The counts are cleared because Waiting sets them
    // to 10, which would mean the receiver had spoken.
    ReceiverSnapshot silentUpdate = Waiting(16, {});
    silentUpdate.since = FixStart::FirmwareUpdate;
    silentUpdate.received = 0;
    silentUpdate.decoded = 0;
    ReceiverSnapshot quietUpdate = silentUpdate;
    quietUpdate.secondsSinceStart = 5.5;
    struct Case {
        const char* legend;
        ReceiverSnapshot snap;
        std::optional<double> back;
        const char* text;
    };
    // Waiting times are cut to whole seconds, so 12.7 reads 0:12 and 5.5 reads 0:05, while the
    // first fix and the return are rounded to tenths, 6.84 to 6.8. A satellite without a signal
    // still counts as in view but is passed over for the best: 31, none, 38, 22 and 5 give five
    // satellites, best 38.
    const Case cases[] = {
        {"a fix after an upload", fixed, std::nullopt,
         "first fix 6.8 s after the ephemeris upload"},
        {"waiting, satellites heard", Waiting(12.7, {31, std::nullopt, 38, 22, 5}), std::nullopt,
         "waiting for a fix: 0:12, 5 satellites in view, best 38 dB-Hz"},
        {"waiting, one satellite not tracked", Waiting(75, {std::nullopt}), std::nullopt,
         "waiting for a fix: 1:15, 1 satellite in view"},
        {"waiting, nothing in view", Waiting(3, {}), std::nullopt,
         "waiting for a fix: 0:03, no satellites in view"},
        {"back after an update, fixed", afterUpdate, 2.14,
         "back 2.1 s after the update; first fix 6.8 s after the firmware update"},
        {"not yet back after an update", quietUpdate, std::nullopt,
         "waiting for the receiver after the update: 0:05"},
        {"silent after an update", silentUpdate, std::nullopt,
         "did not speak within 15 s after the update"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstFixText(c.snap, UpdateReturn{c.back}), c.text) << c.legend;
    }
}

TEST(ReceiverViewText, SatellitesInWords) {
    // A GPS satellite is named without its system; Galileo and BeiDou are spelled out.
    EXPECT_EQ(SatelliteSignalText(Sat(Constellation::Gps, 12, 41, true)),
              "satellite 12, 41 dB-Hz, used");
    EXPECT_EQ(SatelliteSignalText(Sat(Constellation::Galileo, 5, std::nullopt, false)),
              "Galileo satellite 5, not tracked, not used");
    EXPECT_EQ(SatellitePlaceText(Sat(Constellation::Beidou, 20, 30, true)),
              "BeiDou satellite 20, elevation 45\u00b0, azimuth 120\u00b0, used");
}

TEST(ReceiverViewText, LinkNotesFromConnectToSentencesSilenceAndNoise) {
    CLinkWatch watch;
    // All times are offsets from this one instant and are handed to the watch, so the test needs
    // no sleeping.
    const auto t0 = std::chrono::steady_clock::now();
    ReceiverSnapshot snap;
    EXPECT_EQ(watch.Note(snap, t0), "");  // not connected
    watch.Start("COM7 (/dev/ttyUSB0)", 9600, t0);
    EXPECT_EQ(watch.Note(snap, t0 + 1s), "Connected to COM7 (/dev/ttyUSB0) at 9600 baud");
    snap.received = snap.decoded = 3;
    EXPECT_EQ(watch.Note(snap, t0 + 2s), "");
    EXPECT_EQ(watch.Note(snap, t0 + 5s), "");
    // The silence is counted from the call that first saw the new sentence, at 2 s, so 8 s gives
    // 6. Three seconds of silence, at 5 s, were still too few for a note.
    EXPECT_EQ(watch.Note(snap, t0 + 8s), "No sentence from the receiver for 6 s");
    snap.received = snap.decoded = 4;
    EXPECT_EQ(watch.Note(snap, t0 + 9s), "");
    // Records go on arriving, none decodes.
    for (int s = 10; s <= 12; ++s) {
        // Only received grows while decoded stays at 4, which tells a wrong rate from silence. The
        // note comes at 13 s, four records and four seconds after the last decoded sentence.
        ++snap.received;
        EXPECT_EQ(watch.Note(snap, t0 + std::chrono::seconds(s)), "") << s;
    }
    ++snap.received;
    EXPECT_EQ(watch.Note(snap, t0 + 13s),
              "The receiver's bytes do not read as sentences at 9600 baud: try another rate, or "
              "Auto");

    // A silent receiver: the connect line, then the silence.
    watch.Start("COM3 (/dev/ttyS2)", 4800, t0);
    ReceiverSnapshot none;
    EXPECT_EQ(watch.Note(none, t0 + 3s), "Connected to COM3 (/dev/ttyS2) at 4800 baud");
    // With no sentence at all the silence is counted from Start, and at 4 s it replaces the
    // connect line.
    EXPECT_EQ(watch.Note(none, t0 + 4s), "No sentence from the receiver for 4 s");
    // A task restarted the reader: its counts begin again, the link is as before.
    watch.Start("COM3 (/dev/ttyS2)", 4800, t0);
    snap.received = snap.decoded = 50;
    EXPECT_EQ(watch.Note(snap, t0 + 1s), "");
    // The count falls from 50 to 2, and this must not bring back the connect line or raise a note.
    snap.received = snap.decoded = 2;
    EXPECT_EQ(watch.Note(snap, t0 + 2s), "");
    watch.Stop();
    // 28 s without a new sentence would be silence on a running watch; after Stop there is no
    // note.
    EXPECT_EQ(watch.Note(snap, t0 + 30s), "");
}

}  // namespace
}  // namespace wren
