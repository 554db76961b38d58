/*
 * Builds the receiver view's texts from a snapshot, and decides over time what the status line
 * says about the link. The text functions keep no state: they test the optional values and leave
 * out what is absent. CLinkWatch does keep state: Start sets its times and counts, and each Note
 * compares the new counts with the last ones to learn how long ago records and sentences last
 * came. Start must come before Note, which otherwise returns an empty line.
 */
#include "app/receiver_view_text.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "i18n/words.h"

namespace wren {

namespace {

std::string Format(const char* format, auto... values) {
    // snprintf returns the length the whole text needs, which may exceed the buffer, so the length
    // is capped at the 127 characters that fit: a text of 200 is cut to 127. A negative result is
    // an error and gives "".
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(std::min<int>(n, 127)));
}

// The receiver's own count wins; without one, the satellites flagged as used are counted.
int UsedCount(const ReceiverState& state) {
    if (state.satellitesUsed) return *state.satellitesUsed;
    int used = 0;
    for (const SatelliteInView& sat : state.Satellites()) used += sat.used;
    return used;
}

// The sign becomes the letter: -33.5 with 'N' and 'S' gives "33.50000° S". Zero takes the positive
// letter.
std::string Coordinate(double value, char positive, char negative) {
    return Format("%.5f\u00b0 %c", std::fabs(value), value < 0 ? negative : positive);
}

std::string SatelliteName(const SatelliteInView& sat) {
    const std::string number = "satellite " + std::to_string(sat.number);
    if (sat.system == Constellation::Gps) return number;
    return std::string(ConstellationName(sat.system)) + " " + number;
}

const char* UsedWord(const SatelliteInView& sat) {
    return sat.used ? N_("used") : N_("not used");
}

}  // namespace

std::string FixBadgeText(const ReceiverState& state) {
    if (!state.fixValid) return N_("No fix");
    std::string text = N_("Fix");
    if (state.fixMode == FixMode::TwoD) text = N_("2D fix");
    if (state.fixMode == FixMode::ThreeD) text = N_("3D fix");
    // Comes last because it extends whichever text was chosen above: a 3D fix of quality 2 reads
    // "3D fix DGPS".
    if (state.quality == 2) text = Words("{} DGPS", text);
    return text;
}

std::string SatelliteCountText(const ReceiverState& state) {
    return Words("{} used / {} in view", UsedCount(state), state.satelliteCount);
}

std::string UtcText(const ReceiverState& state) {
    // A date without a time gives nothing.
    if (!state.time) return "";
    const TimeOfDay& t = *state.time;
    std::string text = Format("%02d:%02d:%02d UTC", t.hour, t.minute, t.second);
    if (state.date) {
        text =
            Format("%04d-%02d-%02d ", state.date->year, state.date->month, state.date->day) + text;
    }
    return text;
}

std::string PositionText(const ReceiverState& state) {
    if (!state.latitude || !state.longitude) return "";
    return Coordinate(*state.latitude, 'N', 'S') + ", " + Coordinate(*state.longitude, 'E', 'W');
}

std::string AltitudeText(const ReceiverState& state) {
    return state.altitude ? Format("%.1f m", *state.altitude) : "";
}

std::string DopText(const ReceiverState& state) {
    std::string text;
    if (state.hdop) text = Format("HDOP %.1f", *state.hdop);
    if (state.pdop) text += (text.empty() ? "" : "  ") + Format("PDOP %.1f", *state.pdop);
    return text;
}

std::string ClockText(double seconds) {
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    return Format("%ld:%02ld", whole / 60, whole % 60);
}

// The cases run from most to least specific: no record yet after an update, a measured first fix,
// a fix already held, then the wait with as much satellite detail as there is.
std::string FirstFixText(const ReceiverSnapshot& snap, const UpdateReturn& after) {
    std::optional<double> back;
    if (snap.since == FixStart::FirmwareUpdate) {
        if (snap.received == 0) {
            if (snap.secondsSinceStart >= kReturnLimitSeconds) {
                return Words("did not speak within {} s after the update", kReturnLimitSeconds);
            }
            return Words("waiting for the receiver after the update: {}",
                         ClockText(snap.secondsSinceStart));
        }
        // May still be empty although records have come; the texts below then leave out the part
        // about the return.
        back = after.backAfter;
    }
    const auto withBack = [&](const std::string& text) {
        return back ? Words("back {} s after the update; {}", Format("%.1f", *back), text) : text;
    };
    if (snap.ttffSeconds) {
        return withBack(
            Format("first fix %.1f s after the %s", *snap.ttffSeconds, FixStartText(snap.since)));
    }
    // A fix that held from before the start.
    if (snap.state.fixValid) return back ? Format("back %.1f s after the update; ", *back) : "";
    const std::string clock = ClockText(snap.secondsSinceStart);
    const int inView = snap.state.satelliteCount;
    if (inView == 0) return withBack(Words("waiting for a fix: {}, no satellites in view", clock));
    // Starts below 0 so that a reported 0 dB-Hz still counts as a signal; -1 after the loop means
    // that no satellite has one.
    int best = -1;
    for (const SatelliteInView& sat : snap.state.Satellites()) {
        if (sat.snr && *sat.snr > best) best = *sat.snr;
    }
    if (best < 0) {
        return withBack(inView == 1
                            ? Words("waiting for a fix: {}, {} satellite in view", clock, inView)
                            : Words("waiting for a fix: {}, {} satellites in view", clock, inView));
    }
    return withBack(inView == 1
                        ? Words("waiting for a fix: {}, {} satellite in view, best {} dB-Hz", clock,
                                inView, best)
                        : Words("waiting for a fix: {}, {} satellites in view, best {} dB-Hz",
                                clock, inView, best));
}

std::string SatelliteSignalText(const SatelliteInView& sat) {
    const std::string signal =
        sat.snr ? std::to_string(*sat.snr) + " dB-Hz" : std::string("not tracked");
    return SatelliteName(sat) + ", " + signal + ", " + UsedWord(sat);
}

std::string SatellitePlaceText(const SatelliteInView& sat) {
    std::string text = SatelliteName(sat);
    if (sat.elevation) text += ", elevation " + std::to_string(*sat.elevation) + "\u00b0";
    if (sat.azimuth) text += ", azimuth " + std::to_string(*sat.azimuth) + "\u00b0";
    // Added when either angle is missing, after the one that is known: "satellite 12, elevation
    // 45°, place unknown, used".
    if (!sat.elevation || !sat.azimuth) text += ", place unknown";
    return text + ", " + UsedWord(sat);
}

std::string ConnectedText(const std::string& portName, int rate) {
    return Words("Connected to {} at {} baud", portName, rate);
}

std::string WrongRateText(int rate) {
    return Words(
        "The receiver's bytes do not read as sentences at {} baud: try another rate, or "
        "Auto",
        rate);
}

std::string SilenceText(int seconds) {
    return Words("No sentence from the receiver for {} s", seconds);
}

void CLinkWatch::Start(const std::string& portName, int rate, Clock::time_point now) {
    m_connected = true;
    m_portName = portName;
    m_rate = rate;
    m_decoded = 0;
    m_received = 0;
    // All three times start equal; Note takes m_lastDecoded == m_start to mean that no sentence
    // has come on this connection.
    m_start = m_lastDecoded = m_lastReceived = now;
}

// Call it repeatedly, even when nothing arrives, since silence shows only as time passing between
// calls. Times are whole seconds rounded down, so 3.9 s of quiet is still below the limit of 4.
std::string CLinkWatch::Note(const ReceiverSnapshot& snap, Clock::time_point now) {
    if (!m_connected) return "";
    // The counts start again from 0 when a task restarts the reader.
    if (snap.received != m_received) {
        m_lastReceived = now;
        // Takes the restarted count as the new base, so that a fall from 480 to 0 is not read as a
        // fresh sentence by the comparison below.
        if (snap.received < m_received) m_decoded = snap.decoded;
    }
    if (snap.decoded != m_decoded) m_lastDecoded = now;
    // Must be worked out before m_decoded is overwritten.
    const bool everDecoded = snap.decoded > 0 || m_decoded > 0;
    m_received = snap.received;
    m_decoded = snap.decoded;

    const auto quiet = [now](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    };
    const long sinceDecoded = quiet(m_lastDecoded);
    // Records keep coming but none of them reads as a sentence.
    if (sinceDecoded >= kLinkQuietSeconds && quiet(m_lastReceived) < kLinkQuietSeconds &&
        snap.received > 0) {
        // This case is tested before plain silence, whose condition would hold here too. The test
        // for received above 0 keeps out a restarted reader, whose count fell to 0 and so
        // refreshed m_lastReceived.
        return WrongRateText(m_rate);
    }
    // Nothing at all has come since Start: after 2 s the line still says "Connected", after 7 s
    // "No sentence from the receiver for 7 s". The time comparison keeps a reader restarted in
    // mid-connection from being announced as newly connected.
    if (!everDecoded && snap.received == 0 && m_lastDecoded == m_start) {
        return sinceDecoded >= kLinkQuietSeconds ? SilenceText(static_cast<int>(sinceDecoded))
                                                 : ConnectedText(m_portName, m_rate);
    }
    if (sinceDecoded >= kLinkQuietSeconds) return SilenceText(static_cast<int>(sinceDecoded));
    return "";
}

}  // namespace wren
