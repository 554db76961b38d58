#include "sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "serial/com_ports.h"
#include "serial/wake_fd.h"
#include "settings/config_dir.h"
#include "sim/engine.h"
#include "sim/pty.h"
#include "sim/replay.h"

namespace wren::sim {

namespace {

constexpr size_t kReadBytes = 4096;
constexpr int kMaxReadsPerWake = 16;  // then the transmitter gets its turn again
constexpr uint32_t kNoiseSeed = 0xB0A7;
// Between the decision to vanish and closing the pty: the kernel hands the last bytes written to
// the slave on a work queue, and a hang-up would discard what it has not handed over yet.
constexpr auto kVanishGrace = std::chrono::milliseconds(100);

bool KnownRate(int baud) {
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

timespec Until(Clock::time_point next, Clock::time_point now) {
    auto left = std::max(Clock::duration::zero(), next - now);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs);
    return timespec{static_cast<time_t>(secs.count()), static_cast<long>(ns.count())};
}

}  // namespace

struct Simulator::Impl {
    explicit Impl(Options o)
        : options(std::move(o)), noise(kNoiseSeed + static_cast<uint32_t>(options.com)) {}

    void Run();
    void ApplyFaults();
    void ReadHost();
    // What the receiver puts on the line; the host hears noise unless it listens at our rate.
    void WriteLine(const uint8_t* bytes, size_t len);
    // The device stops talking and listening now and disappears shortly after.
    void VanishSoon();
    void Vanish();
    void Wake();

    Options options;
    std::filesystem::path entry;
    std::string slavePath;
    Pty pty;
    WakeFd wake;
    Recorder recorder;
    std::unique_ptr<Engine> engine;
    std::thread thread;
    std::atomic<bool> stop{false};
    bool started = false;

    std::mutex faultsMutex;
    Faults pendingFaults;
    std::atomic<bool> faultsChanged{false};

    // Owned by the sim's thread.
    Faults faults;
    Noise noise;
    long long bytesSent = 0;
    std::optional<Clock::time_point> vanishAt;
};

void Simulator::Impl::Wake() {
    wake.Signal();
}

void Simulator::Impl::VanishSoon() {
    if (!vanishAt) vanishAt = Clock::now() + kVanishGrace;
}

void Simulator::Impl::Vanish() {
    // Recorded first, so that whoever sees the hang-up also sees why.
    recorder.Update([](Observed& o) { o.mode = Mode::Vanished; });
    pty.Close();
}

void Simulator::Impl::WriteLine(const uint8_t* bytes, size_t len) {
    if (!pty.IsOpen() || vanishAt) return;
    std::vector<uint8_t> out(bytes, bytes + len);
    if (pty.Speeds().receives != engine->Baud()) noise.Fill(out.data(), out.size());
    if (faults.vanishAfterBytes >= 0) {
        long long left = std::max(0LL, faults.vanishAfterBytes - bytesSent);
        len = std::min(len, static_cast<size_t>(left));
    }
    pty.Write(out.data(), len);
    bytesSent += static_cast<long long>(len);
    if (faults.vanishAfterBytes >= 0 && bytesSent >= faults.vanishAfterBytes) VanishSoon();
}

void Simulator::Impl::ApplyFaults() {
    if (!faultsChanged.exchange(false)) return;
    std::lock_guard<std::mutex> lock(faultsMutex);
    faults = pendingFaults;
    engine->SetFaults(faults);
}

void Simulator::Impl::ReadHost() {
    uint8_t buf[kReadBytes];
    for (int i = 0; i < kMaxReadsPerWake && pty.IsOpen(); ++i) {
        long n = pty.Read(buf, sizeof buf);
        if (n < 0) {
            Vanish();
            return;
        }
        if (n == 0 || vanishAt) return;
        // Sent at another rate, it is noise to us: nothing of it is understood.
        if (pty.Speeds().sends == engine->Baud()) {
            ApplyFaults();  // so that what was written after SetFaults meets the new faults
            engine->Receive(buf, static_cast<size_t>(n), Clock::now());
        }
    }
}

void Simulator::Impl::Run() {
    while (!stop.load()) {
        ApplyFaults();
        pollfd fds[2] = {{wake.Get(), POLLIN, 0}, {pty.Master(), POLLIN, 0}};
        timespec timeout{};
        timespec* limit = nullptr;  // a vanished device only waits to be stopped
        if (vanishAt && Clock::now() >= *vanishAt) {
            vanishAt.reset();
            Vanish();
        }
        if (pty.IsOpen()) {
            auto now = Clock::now();
            Clock::time_point next = vanishAt ? *vanishAt : engine->Tick(now, pty.Unread());
            // What Tick just wrote may have crossed the vanishing point; then nothing else may be
            // due, and the wait below must still end in time to vanish.
            if (vanishAt) next = std::min(next, *vanishAt);
            if (next != Clock::time_point::max()) {
                timeout = Until(next, now);
                limit = &timeout;
            }
        }
        nfds_t count = pty.IsOpen() ? 2 : 1;
        fds[1].fd = pty.Master();
        if (ppoll(fds, count, limit, nullptr) < 0) continue;  // EINTR: just go round
        if (fds[0].revents != 0) wake.Drain();
        if (count == 2 && fds[1].revents != 0) ReadHost();
    }
}

Simulator::Simulator(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(std::string* error) {
    Impl& s = *m_impl;
    const Options& o = s.options;
    if (s.started) {
        *error = "a Simulator starts only once";
        return false;
    }
    if (o.com < 1 || o.com > kMaxComNumber) {
        *error = "COM number " + std::to_string(o.com) + " is outside 1.." +
                 std::to_string(kMaxComNumber);
        return false;
    }
    if (!KnownRate(o.baud)) {
        *error = std::to_string(o.baud) +
                 " baud is not a receiver rate; use 4800, 9600, 19200, 38400, 57600, 115200 "
                 "or 230400";
        return false;
    }
    std::vector<ReplayEpoch> replay;
    if (!o.sky.replay.empty() && !LoadReplay(o.sky.replay, &replay, error)) return false;
    if (!o.outDir.empty() && !EnsureDir(o.outDir)) {
        *error = "cannot create the output folder " + o.outDir.string();
        return false;
    }
    s.entry = o.configDir.empty() ? ComEntryPath(o.com) : o.configDir / "ports" / (ComName(o.com));
    if (!s.pty.Open(o.baud, error)) return false;
    s.slavePath = s.pty.SlavePath();
    if (!s.wake.Valid()) {
        *error = std::string("cannot create an eventfd: ") + std::strerror(errno);
        s.pty.Close();
        return false;
    }
    if (!LinkEntry(s.entry, s.slavePath, error)) {
        s.pty.Close();
        return false;
    }
    s.faults = o.faults;
    s.stop = false;
    s.engine = std::make_unique<Engine>(
        o, s.recorder, [&s](const uint8_t* b, size_t n) { s.WriteLine(b, n); },
        [&s] { s.VanishSoon(); }, std::move(replay));
    s.recorder.Update([](Observed& obs) { obs.mode = Mode::Normal; });
    s.started = true;
    try {
        s.thread = std::thread([&s] { s.Run(); });
    } catch (const std::system_error& e) {
        *error = std::string("cannot start the sim's thread: ") + e.what();
        UnlinkEntry(s.entry, s.slavePath);
        s.pty.Close();
        return false;
    }
    return true;
}

void Simulator::Stop() {
    Impl& s = *m_impl;
    if (!s.thread.joinable()) return;
    s.stop = true;
    s.Wake();
    s.thread.join();
    // What the host left the line at; nothing once the device has vanished.
    const int hostBaud = s.pty.IsOpen() ? s.pty.Speeds().sends : 0;
    s.recorder.Update([hostBaud](Observed& o) { o.hostBaud = hostBaud; });
    s.pty.Close();
    UnlinkEntry(s.entry, s.slavePath);
}

std::string Simulator::SlavePath() const {
    return m_impl->slavePath;
}

std::filesystem::path Simulator::EntryPath() const {
    return m_impl->entry;
}

int Simulator::Baud() const {
    return m_impl->recorder.Read([](const Observed& o) { return o.baud; });
}

void Simulator::SetFaults(const Faults& faults) {
    {
        std::lock_guard<std::mutex> lock(m_impl->faultsMutex);
        m_impl->pendingFaults = faults;
    }
    m_impl->faultsChanged = true;
    if (m_impl->wake.Valid()) m_impl->Wake();
}

Observed Simulator::Snapshot() const {
    return m_impl->recorder.Snapshot();
}

bool Simulator::WaitFor(const std::function<bool(const Observed&)>& done,
                        std::chrono::milliseconds limit) const {
    return m_impl->recorder.WaitFor(done, limit);
}

}  // namespace wren::sim
