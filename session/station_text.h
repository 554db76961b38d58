#pragma once
// The words of the window's station: a receiver's position in words ("hub 1, port 3"), a tile's
// state, the header's counts and image, and a session's events as lines of a tile's log.
// Toolkit-neutral, so the window and tests read the same texts.
//
// Threads: plain functions of their arguments; any thread.
#include <optional>
#include <string>

#include "i18n/words.h"
#include "session/events.h"
#include "session/station.h"
#include "session/task.h"

namespace wren {

inline constexpr const char* kStationWritingNote =
    "A receiver is being written. Wait until it is done, then close the station.";
inline constexpr const char* kStationStopRefusedNote =
    "A receiver is being written. Wait until it is done, then stop the station.";
inline constexpr const char* kBatchCompleteText = N_("batch complete");

// A USB serial device's place from udev's by-path name, as a person finds it on the bench: the
// port of the hub it hangs on ("pci-0000:00:14.0-usb-0:1.3:1.0-port0" is "hub 1, port 3"), the
// computer's own socket for one plugged in directly ("...-usb-0:2:1.0-port0" is "port 2"), the
// chain of hubs joined by dots ("hub 1.4, port 2"), and the interface and serial line of a
// device that has several ("..., interface 1, line 2"; the first of each is left out). Empty
// when the name is no USB device's.
std::string UsbPositionText(const std::string& byPath);

// A tile's title: the USB position in words, else udev's by-path name, else "COM7".
std::string PositionTitle(const StationPort& port);

// "Firmware", "AGPS", "ROM AGPS".
std::string StationTaskTitle(TaskId task);

// "waiting for a receiver", "finding its rate", "writing", "verifying", "done", "failed: cause".
std::string StationPhaseText(const StationState& state);

// Whether the batch is complete: as many receivers done as expected (0: no number expected).
// Failed ones do not count: each is plugged in again until it is done.
bool BatchComplete(int done, int expected);
// "3 done, 1 failed of 8 expected", "3 done, 1 failed" without a number expected, and
// "batch complete: 8 done, 1 failed" once complete.
std::string StationCountsText(int done, int failed, int expected);

// The first 12 hex digits of a SHA-256: enough to tell two images apart at a glance.
std::string ShortDigest(const std::string& sha256);
// "prom.bin, 245,760 bytes, SHA-256 3f2a9c01b2d4"; "prom.bin: not found" when size < 0.
std::string ImageText(const std::string& path, long long size, const std::string& sha256);
// "245,760 bytes".
std::string ByteCountText(long long bytes);

// A session's event as a line of its tile's log; nullopt for what the log leaves out (progress
// steps, the receiver's sentences and fixes, which the tile's state and bar show).
std::optional<std::string> EventLogLine(const Event& event);

}  // namespace wren
