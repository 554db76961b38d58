/*
 * Ties the receiver's parts together and decides which of them hears each byte. Receive offers a
 * byte to the loader, then to the aiding upload, then to the frame reader, whose items OnItem
 * answers. Whatever goes out is queued on m_tx with a due time, and Tick pumps that queue and adds
 * NMEA while no upload or restart is under way. Changes that must wait for queued bytes, such as a
 * new rate or the reboot, are handed to m_tx.Then.
 */
#include "sim/engine.h"

#include "sim/nmea.h"
#include "sim/stored_data.h"

namespace wren::sim {

namespace {

constexpr auto kNmeaPeriod = std::chrono::seconds(1);
constexpr uint32_t kGarbageSeed = 0x5EED;
constexpr int kMaxGarbageBytes = 12;  // before each sentence, when that fault is on
constexpr std::string_view kDownload = "$LOADER DOWNLOAD";
constexpr uint32_t kSwitchSeed = 0x6A3B;
// An unpaced recording sends its next epoch once the host has read all but this much.
constexpr size_t kUnreadLimit = 1024;
// And looks again this often while the host is behind.
constexpr auto kUnreadPoll = std::chrono::milliseconds(5);

// The order of the tests matters: a vanish leaves no answer, and a garbled answer still holds the
// ACK or NACK the host never got to read.
const char* AnswerName(std::optional<FaultKind> fault, const std::optional<Answer>& answer) {
    if (fault == FaultKind::Vanish) return "vanish";
    if (!answer) return "none";
    if (fault == FaultKind::Garbage) return "garbage";
    return Aiding::Acknowledges(answer->frame) ? "ack" : "nack";
}

}  // namespace

// The options are kept by reference, here and in the aiding side, so they must outlive the engine.
// The callbacks capture this, so the engine must stay where it was built. Adding the port number
// to the seeds gives each port its own noise, with the same seed on every run.
Engine::Engine(const Options& options, Recorder& recorder, Transmitter::WriteFn write,
               std::function<void()> vanish, std::vector<ReplayEpoch> replay)
    : m_options(options),
      m_recorder(recorder),
      m_faults(options.faults),
      m_vanish(std::move(vanish)),
      m_switch(recorder, kSwitchSeed + static_cast<uint32_t>(options.com)),
      m_tx(options.pace, std::move(write)),
      m_loader(LoaderLine{
                   [this](std::vector<uint8_t> bytes, Clock::time_point at) {
                       m_tx.Send(std::move(bytes), at);
                   },
                   [this](int baud) { SetRate(baud); },
                   [this] { Reboot(); },
                   m_vanish,
               },
               m_switch, recorder, options),
      m_player(options, recorder, std::move(replay)),
      m_aiding([this](std::vector<uint8_t> bytes,
                      Clock::time_point at) { m_tx.Send(std::move(bytes), at); },
               m_vanish, m_switch, recorder, options,
               [this](Clock::time_point at) { m_player.Aided(at); }),
      m_garbage(kGarbageSeed + static_cast<uint32_t>(options.com)) {
    m_switch.Set(options.faults.points);
    SetRate(options.baud);
    m_player.Start(Clock::now(), FixFrom::Start);
}

void Engine::SetFaults(const Faults& faults) {
    m_faults = faults;
    m_switch.Set(faults.points);
    m_loader.SetFaults(faults);
    m_aiding.SetFaults(faults);
}

void Engine::SetRate(int baud) {
    m_baud = baud;
    m_tx.SetRate(baud);
    m_rx.SetByteTime(ByteTime(baud, m_options.pace));
    m_recorder.Update([baud](Observed& o) { o.baud = baud; });
}

void Engine::Receive(const uint8_t* bytes, size_t len, Clock::time_point now) {
    if (now < m_bootEnd) return;  // a receiver starting up hears nothing
    Arrivals arrivals = m_rx.Take(len, now);
    std::vector<HostItem> items;
    for (size_t i = 0; i < len; ++i) {
        // The mode is asked afresh for each byte because an item can change it in the middle of a
        // read: when a 0x35 frame and the upload header arrive together, the frame's LF opens the
        // upload and the next byte already goes to m_aiding.
        if (m_loader.Active()) {
            m_loader.Feed(bytes[i], arrivals.At(i));
            continue;
        }
        // A byte Feed refuses falls through to the reader, so the first byte of a normal frame
        // after an abandoned upload is not lost.
        if (m_aiding.Active() && m_aiding.Feed(bytes[i], arrivals.At(i))) continue;
        m_reader.Feed(bytes[i], &items);
        for (const HostItem& item : items) OnItem(item, arrivals.At(i), now);
        items.clear();
    }
}

void Engine::OnItem(const HostItem& item, Clock::time_point at, Clock::time_point now) {
    if (item.kind == HostItem::Kind::Text) {
        // While a reboot is pending a new download is ignored, as the queued restart would cut
        // into it.
        if (item.text == kDownload && !m_booting) {
            m_reader.Reset();
            m_loader.Start(at);
        }
        return;
    }
    const uint8_t id = item.payload.at(0);
    const auto fault = m_switch.Count(FaultStage::Frame, id);
    std::optional<Answer> answer;
    if (fault == FaultKind::Nack) {
        answer = NackOf(id);
    } else if (fault != FaultKind::Vanish && fault != FaultKind::Silence) {
        // Under Nack, Silence or Vanish the handler does not run, so the stored points stay
        // unchanged. Under Garbage it does run, and only its answer is spoilt.
        answer = AnswerCommand(item.payload, m_memory);
    }
    m_recorder.Update([&](Observed& o) {
        o.frames.push_back({item.payload, now, AnswerName(fault, answer)});
        o.returnPoints = StoredPoints(m_memory);
    });
    if (fault == FaultKind::Vanish) m_vanish();
    if (!answer) return;
    auto due = at + std::chrono::milliseconds(m_options.replyDelayMs);
    if (fault == FaultKind::Slow) due += id == kProbeId ? kSlowProbe : kSlowCommand;
    // A garbled answer confirms nothing, follow-up replies included.
    const bool acked = fault != FaultKind::Garbage && Aiding::Acknowledges(answer->frame);
    if (fault == FaultKind::Garbage) {
        // The noise replaces the ACK and its follow-up frames byte for byte in length.
        size_t len = answer->frame.size();
        for (const auto& reply : answer->replies) len += reply.size();
        m_tx.Send(m_switch.Garble(len), due);
    } else {
        // The frame is moved away here, so whether it was an ACK has to be settled before this.
        m_tx.Send(std::move(answer->frame), due);
        for (auto& reply : answer->replies) m_tx.Send(std::move(reply), due);
    }
    // Comes after the answer is queued, so that the status frame for 0x34 follows its ACK.
    m_aiding.OnAnswered(item.payload, acked, due);
    if (answer->newBaud != 0 && fault != FaultKind::Rate) {
        int baud = answer->newBaud;
        // The answer must leave at the old rate, so the switch waits its turn in the queue. Under
        // the Rate fault the host gets its ACK but the receiver stays where it was.
        m_tx.Then([this, baud] { SetRate(baud); });
    }
}

void Engine::Reboot() {
    // Set at once, ahead of the queued part, so that no NMEA is added behind the final "END".
    m_booting = true;
    m_tx.Then([this] {
        SetRate(m_options.baud);
        m_booting = false;
        m_reader.Reset();
        m_bootEnd = Clock::now() + m_options.sky.bootTime;
        // The first sentences are due when the start-up ends, not at the old schedule.
        m_nextNmea = m_bootEnd;
        if (!m_options.sky.keepAiding) m_aiding.Forget();
        m_player.Start(m_bootEnd, FixFrom::Restart);
        m_recorder.Update([](Observed& o) { o.mode = Mode::Normal; });
    });
}

void Engine::QueueNmea(Clock::time_point now) {
    // Counted once an epoch, not once a sentence. A silent epoch returns before m_player.Next, so
    // the player is not asked for it.
    const auto fault = m_switch.Count(FaultStage::Nmea);
    if (fault == FaultKind::Vanish) m_vanish();
    if (fault == FaultKind::Vanish || fault == FaultKind::Silence) return;
    for (const std::string& s : m_player.Next(now, std::chrono::system_clock::now())) {
        if (m_faults.garbage) {
            // Adding 1 keeps the junk from being empty: 1 to 12 bytes.
            std::vector<uint8_t> junk(1 + m_garbage.Next() % kMaxGarbageBytes);
            m_garbage.Fill(junk.data(), junk.size());
            m_tx.Send(std::move(junk), now);
        }
        m_tx.Send(fault == FaultKind::Garbage ? m_switch.Garble(s.size())
                                              : std::vector<uint8_t>(s.begin(), s.end()),
                  now);
    }
}

bool Engine::Streaming() const {
    return m_options.nmea && !m_loader.Active() && !m_aiding.Active() && !m_booting;
}

Clock::time_point Engine::Tick(Clock::time_point now, size_t unread) {
    if (Streaming() && m_player.Unpaced()) {
        // A recording as fast as the host reads it: the next epoch once the last has gone.
        const bool due = now >= m_nextNmea;
        // m_nextNmea does not advance on this path; it only holds the recording back until a
        // restart is over. After that the pace comes from the empty queue and the host's reading.
        if (due && m_tx.Idle() && unread <= kUnreadLimit) QueueNmea(now);
        return std::min(m_tx.Pump(now), due ? now + kUnreadPoll : m_nextNmea);
    }
    if (Streaming() && now >= m_nextNmea) {
        // A line too slow for a whole second's sentences skips a second rather than fall behind.
        if (m_tx.Idle()) QueueNmea(now);
        m_nextNmea += kNmeaPeriod;
        // Due at 10.0 s and called at 10.3 s, the next is 11.0 s, so small delays do not add up.
        // Called at 12.4 s, 11.0 s is already past, so it becomes 13.4 s and the missed seconds
        // are not sent in a burst.
        if (m_nextNmea <= now) m_nextNmea = now + kNmeaPeriod;
    }
    Clock::time_point next = m_tx.Pump(now);
    // During an upload m_nextNmea stands still and soon lies in the past; returning it then would
    // have the caller come back at once, over and over.
    if (Streaming() && m_nextNmea < next) next = m_nextNmea;
    return next;
}

}  // namespace wren::sim
