// The station's words and its board: USB positions from udev's by-path names (a table of names
// as udev makes them), the counts against a batch, a failed tile's one line, and the board
// following the engine's calls: a tile per position, the next receiver at a position taking its
// tile, the calls of an unplugged receiver's session leaving its tile waiting.
#include "session/station_text.h"

#include <gtest/gtest.h>

#include "session/station_board.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

TEST(StationText, UsbPositionFromByPath) {
    struct Row {
        const char* legend;
        const char* byPath;
        const char* words;
    };
    const Row rows[] = {
        {"a hub on root port 1, port 3 of it", "pci-0000:00:14.0-usb-0:1.3:1.0-port0",
         "hub 1, port 3"},
        {"plugged into the computer's own socket", "pci-0000:00:14.0-usb-0:2:1.0-port0", "port 2"},
        {"two hubs deep", "pci-0000:00:14.0-usb-0:1.4.2:1.0-port0", "hub 1.4, port 2"},
        {"a two-digit port of a 16-port hub", "pci-0000:00:14.0-usb-0:3.12:1.0-port0",
         "hub 3, port 12"},
        {"newer udev's usbv2 name", "pci-0000:00:14.0-usbv2-0:1.3:1.0-port0", "hub 1, port 3"},
        {"a CDC ACM device: no -port", "pci-0000:00:14.0-usb-0:1.2:1.0", "hub 1, port 2"},
        {"the second line of a dual adapter", "pci-0000:00:14.0-usb-0:1.3:1.1-port0",
         "hub 1, port 3, interface 1"},
        {"the second port of one interface", "pci-0000:00:14.0-usb-0:1.3:1.0-port1",
         "hub 1, port 3, line 2"},
        {"a board's platform controller with dashes in its name",
         "platform-xhci-hcd.0.auto-usb-0:1.1:1.0-port0", "hub 1, port 1"},
        {"no USB: a PCI serial card", "pci-0000:03:00.0", ""},
        {"no USB: a platform UART", "platform-serial8250-serial-0", ""},
        {"a port that is no number", "pci-0000:00:14.0-usb-0:1.x:1.0-port0", ""},
        {"a broken configuration", "pci-0000:00:14.0-usb-0:1.3:1-port0", ""},
        {"a broken line number", "pci-0000:00:14.0-usb-0:1.3:1.0-portA", ""},
        {"nothing after usb", "pci-0000:00:14.0-usb", ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        // The legend and the name are printed on a mismatch, since one loop runs all the rows and
        // the line number alone would not tell which failed.
        EXPECT_EQ(UsbPositionText(row.byPath), row.words) << row.legend << ": " << row.byPath;
    }
}

// The title falls back in three steps: the USB position in words, then the by-path name as it
// stands, then the COM number for a port without a by-path name, as a pty has none.
TEST(StationText, TileTitles) {
    StationPort usb;
    usb.com = 7;
    usb.byPath = "pci-0000:00:14.0-usb-0:1.3:1.0-port0";
    EXPECT_EQ(PositionTitle(usb), "hub 1, port 3");
    StationPort other = usb;
    other.byPath = "pci-0000:03:00.0";  // a socket, in no words we know: its name
    EXPECT_EQ(PositionTitle(other), "pci-0000:03:00.0");
    StationPort pty;
    pty.com = 7;
    EXPECT_EQ(PositionTitle(pty), "COM7");
}

// The third argument is the number expected, and 0 means that no batch is set: the text then
// leaves it out, and BatchComplete(8, 0) is false however many are done.
TEST(StationText, CountsAgainstTheBatch) {
    EXPECT_EQ(StationCountsText(3, 1, 0), "3 done, 1 failed");
    EXPECT_EQ(StationCountsText(3, 1, 8), "3 done, 1 failed of 8 expected");
    // The failed ones are plugged in again until done: only the done ones complete a batch.
    EXPECT_EQ(StationCountsText(7, 1, 8), "7 done, 1 failed of 8 expected");
    // Completion compares the done count alone with the number expected: 7 done and 1 failed make
    // 8 receivers but not a batch of 8, while 8 done complete it with the failed one still listed.
    EXPECT_EQ(StationCountsText(8, 1, 8), "batch complete: 8 done, 1 failed");
    EXPECT_FALSE(BatchComplete(8, 0));
}

TEST(StationText, StatesImageAndLogLines) {
    StationState failed;
    failed.phase = StationPhase::Failed;
    failed.result = SessionResult::Failed;
    failed.cause = "no reply to the loader\nsecond line";
    // A tile has room for one line, so the cause is cut at its first newline. With no cause the
    // words come from the result instead.
    EXPECT_EQ(StationPhaseText(failed), "failed: no reply to the loader");
    failed.cause.clear();
    failed.result = SessionResult::NoReceiver;
    EXPECT_EQ(StationPhaseText(failed), "failed: no receiver");
    // The size gets thousands separators and the digest is cut to its first 12 of 64 hex digits.
    EXPECT_EQ(ImageText("/bench/prom.bin", 245760,
                        "3f2a9c01b2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e"),
              "/bench/prom.bin, 245,760 bytes, SHA-256 3f2a9c01b2d4");
    // A size of -1 stands for a file that could not be found; the digest is then not shown.
    EXPECT_EQ(ImageText("/bench/prom.bin", -1, ""), "/bench/prom.bin: not found");
    EXPECT_EQ(EventLogLine(StatusEvent{"Downloading firmware", 0, 0}), "Downloading firmware");
    // The "wren-cli: " prefix is taken off, as the log already belongs to the station.
    EXPECT_EQ(EventLogLine(MessageEvent{"wren-cli: no receiver answered at any rate."}),
              "no receiver answered at any rate.");
    // Progress and record events give no line at all, which differs from an empty line: the result
    // itself tests false.
    EXPECT_FALSE(EventLogLine(ProgressEvent{40}));
    EXPECT_FALSE(EventLogLine(RecordEvent{"$GPGGA,..."}));
}

// Builds a port whose other fields follow from the id: id 1 is COM4 on /dev/ttyUSB1. The position
// is also used as the by-path name, so the title comes from it.
StationPort Port(int id, const std::string& position) {
    StationPort p;
    p.id = id;
    p.com = 3 + id;
    p.device = "/dev/ttyUSB" + std::to_string(id);
    p.byPath = position;
    p.position = position;
    return p;
}

// Result and cause keep their defaults; tests that end a session set them afterwards.
StationState In(StationPhase phase, int percent = 0) {
    StationState s;
    s.phase = phase;
    s.percent = percent;
    return s;
}

TEST(StationBoard, ATileBelongsToItsPosition) {
    const std::string a = "pci-0000:00:14.0-usb-0:1.1:1.0-port0";
    const std::string b = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    // The times are handed to the board as offsets from t0, so elapsed times can be checked
    // exactly and without sleeping.
    const auto t0 = StationTile::Clock::now();
    StationBoard board;
    board.Appeared(Port(1, a), "2,000 bytes, 0123456789ab", t0);
    board.Appeared(Port(2, b), "", t0);
    board.StateChanged(Port(1, a), In(StationPhase::Writing, 40), t0 + 1s);
    board.SessionEvent(Port(1, a), StatusEvent{"Downloading firmware", 0, 0});
    ASSERT_EQ(board.Tiles().size(), 2u);
    EXPECT_EQ(board.Tiles()[0].title, "hub 1, port 1");
    EXPECT_EQ(board.Tiles()[0].state.percent, 40);
    EXPECT_EQ(board.Tiles()[0].image, "2,000 bytes, 0123456789ab");

    StationState done = In(StationPhase::Done);
    done.result = SessionResult::Done;
    board.StateChanged(Port(1, a), done, t0 + 3s);
    EXPECT_EQ(board.Tiles()[0].flash, StationTile::Flash::Done);
    // The time runs from Appeared at t0, not from the start of writing at t0 + 1s, and stops at
    // the Done state at t0 + 3s. Asking at t0 + 10s therefore still gives 3.0.
    EXPECT_DOUBLE_EQ(board.Tiles()[0].Elapsed(t0 + 10s), 3.0);  // stopped at its end
    const std::string log = board.Tiles()[0].LogText();
    EXPECT_NE(log.find("plugged in: COM4 (/dev/ttyUSB1)"), std::string::npos) << log;
    EXPECT_NE(log.find("Downloading firmware"), std::string::npos) << log;
    EXPECT_NE(log.find("done"), std::string::npos) << log;

    // Unplugged: waiting; the next receiver there takes the same tile, with a log of its own.
    board.Removed(Port(1, a));
    // Removal resets the state and the elapsed time but keeps the tile in its place, so index 0
    // still means position a.
    EXPECT_EQ(board.Tiles()[0].state.phase, StationPhase::Waiting);
    EXPECT_FALSE(board.Tiles()[0].present);
    EXPECT_EQ(board.Tiles()[0].Elapsed(t0 + 10s), 0);
    // A new id at a known position must not add a tile: the count stays 2, the port is replaced
    // and the earlier receiver's log is gone.
    board.Appeared(Port(3, a), "", t0 + 20s);
    ASSERT_EQ(board.Tiles().size(), 2u);
    EXPECT_EQ(board.Tiles()[0].port.id, 3);
    EXPECT_EQ(board.Tiles()[0].LogText().find("Downloading"), std::string::npos);
}

// Port(1, a) and Port(2, a) share a position, so the position alone cannot tell whose call
// arrives. The board has to compare the receiver as well, both while the tile is empty and after
// it is taken again.
TEST(StationBoard, AnUnpluggedReceiversLateCallsLeaveItsTileWaiting) {
    const std::string a = "COM5";
    const auto t0 = StationTile::Clock::now();
    StationBoard board;
    board.Appeared(Port(1, a), "", t0);
    board.StateChanged(Port(1, a), In(StationPhase::Writing, 10), t0);
    board.Removed(Port(1, a));
    // Its session ends after the unplug: said in the log, the tile still waits, no flash.
    StationState failed = In(StationPhase::Failed);
    failed.result = SessionResult::Failed;
    failed.cause = "the device went away";
    board.StateChanged(Port(1, a), failed, t0 + 1s);
    board.SessionEvent(Port(1, a), MessageEvent{"the device went away"});
    EXPECT_EQ(board.Tiles()[0].state.phase, StationPhase::Waiting);
    EXPECT_EQ(board.Tiles()[0].flash, StationTile::Flash::None);
    EXPECT_NE(board.Tiles()[0].LogText().find("went away"), std::string::npos);
    // Once the next receiver is there, the old one's calls touch nothing.
    board.Appeared(Port(2, a), "", t0 + 2s);
    // The same failed state that was logged while the tile was empty is now ignored altogether,
    // because receiver 2 holds the tile.
    board.StateChanged(Port(1, a), failed, t0 + 3s);
    board.SessionEvent(Port(1, a), MessageEvent{"stale"});
    EXPECT_EQ(board.Tiles()[0].state.phase, StationPhase::Waiting);
    EXPECT_EQ(board.Tiles()[0].LogText().find("stale"), std::string::npos);
}

TEST(StationBoard, LogsAndTheLeftAloneListAreBounded) {
    StationBoard board;
    board.Appeared(Port(1, "COM4"), "", StationTile::Clock::now());
    for (size_t i = 0; i < StationBoard::kMaxLogLines + 10; ++i) {
        board.SessionEvent(Port(1, "COM4"), MessageEvent{"line " + std::to_string(i)});
    }
    EXPECT_EQ(board.Tiles()[0].log.size(), StationBoard::kMaxLogLines);
    // Appeared writes one "plugged in" line before the loop adds kMaxLogLines + 10, so
    // kMaxLogLines + 11 lines came in and 11 had to go.
    EXPECT_EQ(board.Tiles()[0].logDropped, 11u);
    // rfind with position 0 matches only at the start, so the note on dropped lines must come
    // first in the text.
    EXPECT_EQ(board.Tiles()[0].LogText().rfind("(11 earlier lines left out)", 0), 0u);
    // The same port is reported each time and still fills the list, so equal entries are not
    // merged; the bound is what keeps it from growing.
    for (size_t i = 0; i < StationBoard::kMaxLeftAlone + 5; ++i) board.LeftAlone(Port(9, "COM9"));
    EXPECT_EQ(board.LeftAloneList().size(), StationBoard::kMaxLeftAlone);
}

}  // namespace
}  // namespace wren
