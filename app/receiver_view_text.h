#pragma once
// The words of the receiver view: what a ReceiverSnapshot says about the fix, the satellites,
// time, position and the time to first fix, and what the status line says about the link while
// the view has nothing to show. Toolkit-neutral, so the window and tests read the same texts.
//
// Threads: plain functions of their arguments; CLinkWatch belongs to one thread (the GUI's).
#include <chrono>
#include <optional>
#include <string>

#include "receiver/first_fix.h"

namespace wren {

inline constexpr const char* kNoDataText = "No data";
inline constexpr const char* kNotConnectedText = "Not connected";
// Seconds the receiver has after a firmware update to send its first record.
inline constexpr int kReturnLimitSeconds = 15;
// Seconds of silence, or of bytes that form no sentence, before the status line says so.
inline constexpr int kLinkQuietSeconds = 4;

// "No fix", "2D fix", "3D fix", "Fix" (valid without GSA's mode), with " DGPS" where GGA's quality
// says differential.
std::string FixBadgeText(const ReceiverState& state);
// "8 used / 12 in view".
std::string SatelliteCountText(const ReceiverState& state);
// "2026-12-18 06:30:14 UTC", the date left out when the receiver sent none; "" without a time.
std::string UtcText(const ReceiverState& state);
// "52.51632° N, 13.37770° E"; "" without a fix.
std::string PositionText(const ReceiverState& state);
// "34.5 m"; "".
std::string AltitudeText(const ReceiverState& state);
// "HDOP 0.9  PDOP 1.6", either left out when absent; "".
std::string DopText(const ReceiverState& state);
// "0:12", "12:05": minutes and seconds.
std::string ClockText(double seconds);

// When the receiver's first record after a firmware update came, seconds after the update ended
// (measured by the window, which sees the records arrive).
struct UpdateReturn {
    std::optional<double> backAfter;
};

// The time to first fix with what it counts from: "first fix 6.8 s after the ephemeris upload",
// or while waiting "waiting for a fix: 0:12, 5 satellites in view, best 38 dB-Hz". After a
// firmware update it begins with the receiver's return: "back 2.1 s after the update; ...", or
// says "did not speak within 15 s after the update".
std::string FirstFixText(const ReceiverSnapshot& snap, const UpdateReturn& back);

// A satellite for a screen reader: "satellite 12, 41 dB-Hz, used", the system named first where
// it is not GPS ("Galileo satellite 5, not tracked, not used").
std::string SatelliteSignalText(const SatelliteInView& sat);
// The same with its place in the sky: "satellite 12, elevation 45°, azimuth 120°, used".
std::string SatellitePlaceText(const SatelliteInView& sat);

// What the window's status line says about the link while the dialog logic has nothing to say:
// that the connect worked until the first sentence, that the sentences stopped, or that the
// bytes arriving form no sentence (a wrong rate).
class CLinkWatch {
public:
    using Clock = std::chrono::steady_clock;

    // A new connection to portName at rate.
    void Start(const std::string& portName, int rate, Clock::time_point now);
    void Stop() { m_connected = false; }
    bool Connected() const { return m_connected; }
    // Takes the receiver's counts as of now; returns the line to show ("" for none).
    std::string Note(const ReceiverSnapshot& snap, Clock::time_point now);

private:
    bool m_connected = false;
    std::string m_portName;
    int m_rate = 0;
    uint64_t m_decoded = 0;
    uint64_t m_received = 0;
    Clock::time_point m_start{};
    Clock::time_point m_lastDecoded{};   // or the start
    Clock::time_point m_lastReceived{};  // or the start
};

// "Connected to COM7 (/dev/ttyUSB0) at 9600 baud".
std::string ConnectedText(const std::string& portName, int rate);
// "The receiver's bytes do not read as sentences at 4800 baud: try another rate, or Auto".
std::string WrongRateText(int rate);
// "No sentence from the receiver for 7 s".
std::string SilenceText(int seconds);

}  // namespace wren
