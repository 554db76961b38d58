#include "sim/engine.h"

#include "sim/nmea.h"
#include "sim/stored_data.h"

namespace wren::sim {

namespace {

constexpr auto kNmeaPeriod = std::chrono::seconds(1);
constexpr uint32_t kGarbageSeed = 0x5EED;
constexpr int kMaxGarbageBytes = 12;  // before each sentence, when that fault is on
constexpr std::string_view kDownload = "$LOADER DOWNLOAD";

}  // namespace

Engine::Engine(const Options& options, Recorder& recorder, Transmitter::WriteFn write,
               std::function<void()> vanish)
    : m_options(options),
      m_recorder(recorder),
      m_faults(options.faults),
      m_tx(options.pace, std::move(write)),
      m_loader(LoaderLine{
                   [this](const std::string& text, Clock::time_point at) {
                       std::vector<uint8_t> bytes(text.begin(), text.end());
                       bytes.push_back(0);
                       m_tx.Send(std::move(bytes), at);
                   },
                   [this](int baud) { SetRate(baud); },
                   [this] { Reboot(); },
                   std::move(vanish),
               },
               recorder, options),
      m_aiding([this](std::vector<uint8_t> bytes,
                      Clock::time_point at) { m_tx.Send(std::move(bytes), at); },
               recorder, options),
      m_garbage(kGarbageSeed + static_cast<uint32_t>(options.com)) {
    SetRate(options.baud);
}

void Engine::SetFaults(const Faults& faults) {
    m_faults = faults;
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
    Arrivals arrivals = m_rx.Take(len, now);
    std::vector<HostItem> items;
    for (size_t i = 0; i < len; ++i) {
        if (m_loader.Active()) {
            m_loader.Feed(bytes[i], arrivals.At(i));
            continue;
        }
        if (m_aiding.Active() && m_aiding.Feed(bytes[i], arrivals.At(i))) continue;
        m_reader.Feed(bytes[i], &items);
        for (const HostItem& item : items) OnItem(item, arrivals.At(i), now);
        items.clear();
    }
}

void Engine::OnItem(const HostItem& item, Clock::time_point at, Clock::time_point now) {
    if (item.kind == HostItem::Kind::Text) {
        if (item.text == kDownload && !m_booting) {
            m_reader.Reset();
            m_loader.Start(at);
        }
        return;
    }
    auto answer = AnswerCommand(item.payload, m_faults, m_memory);
    m_recorder.Update([&](Observed& o) {
        o.frames.push_back({item.payload, now});
        o.returnPoints = StoredPoints(m_memory);
    });
    if (!answer) return;
    const auto due = at + std::chrono::milliseconds(m_options.replyDelayMs);
    const bool acked = Aiding::Acknowledges(answer->frame);
    m_tx.Send(std::move(answer->frame), due);
    for (auto& reply : answer->replies) m_tx.Send(std::move(reply), due);
    m_aiding.OnAnswered(item.payload, acked, due);
    if (answer->newBaud != 0) {
        int baud = answer->newBaud;
        m_tx.Then([this, baud] { SetRate(baud); });
    }
}

void Engine::Reboot() {
    m_booting = true;
    m_tx.Then([this] {
        SetRate(m_options.baud);
        m_booting = false;
        m_reader.Reset();
        m_nextNmea = Clock::now();
        m_recorder.Update([](Observed& o) { o.mode = Mode::Normal; });
    });
}

void Engine::QueueNmea(Clock::time_point now) {
    for (const std::string& s : NmeaSecond(std::chrono::system_clock::now())) {
        if (m_faults.garbage) {
            std::vector<uint8_t> junk(1 + m_garbage.Next() % kMaxGarbageBytes);
            m_garbage.Fill(junk.data(), junk.size());
            m_tx.Send(std::move(junk), now);
        }
        m_tx.Send(std::vector<uint8_t>(s.begin(), s.end()), now);
    }
}

Clock::time_point Engine::Tick(Clock::time_point now) {
    bool streaming = m_options.nmea && !m_loader.Active() && !m_aiding.Active() && !m_booting;
    if (streaming && now >= m_nextNmea) {
        // A line too slow for a whole second's sentences skips a second rather than fall behind.
        if (m_tx.Idle()) QueueNmea(now);
        m_nextNmea += kNmeaPeriod;
        if (m_nextNmea <= now) m_nextNmea = now + kNmeaPeriod;
    }
    Clock::time_point next = m_tx.Pump(now);
    streaming = m_options.nmea && !m_loader.Active() && !m_aiding.Active() && !m_booting;
    if (streaming && m_nextNmea < next) next = m_nextNmea;
    return next;
}

}  // namespace wren::sim
