// How soon the receiver view shows an epoch of a fast receiver: a pty linked as COM7 plays a
// receiver of 10 epochs a second (GGA, GSA, two GSV, RMC: 50 sentences a second) to a window
// connected at 115200 baud, with the view open, for a set time. Each epoch carries its own time
// of day; the view shows whole seconds, so the lag is taken once a second: from writing the first
// sentence of a second's first epoch to the view showing that second. Prints the seconds shown, the
// median, p99 and worst lag, and the view's refreshes per epoch.
// The goal is no lag over 100 ms and at most one refresh an epoch. Run it through bench/gui.
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_config.h"
#include "serial/com_ports.h"
#include "sim/nmea.h"
#include "window/dialog_window.h"
#include "window/receiver_view.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCom = 7;
constexpr int kEpochMs = 100;
constexpr int kDefaultSeconds = 10;

QString TimeText(int epoch) {
    const int tenths = epoch % 10;
    const int seconds = (epoch / 10) % 60;
    const int minutes = epoch / 600;
    // As the view shows it, with the tenth after it to tell the epochs of a second apart.
    return QString::asprintf("2026-12-18 %02d:%02d:%02d UTC", 10, minutes, seconds) +
           QString::number(tenths);
}

std::vector<std::string> EpochSentences(int epoch) {
    char time[32];
    std::snprintf(time, sizeof time, "10%02d%02d.%d0", epoch / 600, (epoch / 10) % 60, epoch % 10);
    const std::string t(time);
    return {
        wren::sim::Sentence("GPGGA," + t + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"),
        wren::sim::Sentence("GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.8,0.9,1.5"),
        wren::sim::Sentence("GPGSV,2,1,08,04,40,083,46,05,14,223,41,09,62,297,44,12,21,141,39"),
        wren::sim::Sentence("GPGSV,2,2,08,24,55,050,47,25,31,310,42,29,12,185,35,31,07,012,30"),
        wren::sim::Sentence("GPRMC," + t + ",A,4807.0380,N,01131.0000,E,0.00,0.00,181226,,,A"),
    };
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const wren::bench::BenchConfig config;
    if (!config.Ok()) return 1;
    const char* secondsText = std::getenv("WREN_BENCH_SECONDS");
    const int seconds =
        secondsText && std::atoi(secondsText) > 0 ? std::atoi(secondsText) : kDefaultSeconds;
    QApplication app(argc, argv);

    int master = -1;
    int slave = -1;
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("gui_view_lag_bench: openpty");
        return 1;
    }
    std::filesystem::create_directories(wren::ComEntryPath(kCom).parent_path());
    std::filesystem::create_symlink(name, wren::ComEntryPath(kCom));

    wren::DialogWindow dialog;
    dialog.SetViewOpen(true);
    dialog.show();
    auto* ports = static_cast<QComboBox*>(dialog.Control(wren::IDC_PORT));
    auto* bauds = static_cast<QComboBox*>(dialog.Control(wren::IDC_BAUD));
    ports->setCurrentIndex(kCom - 1);
    Q_EMIT ports->activated(kCom - 1);
    bauds->setCurrentIndex(bauds->findText(QStringLiteral("115200")));
    Q_EMIT bauds->activated(bauds->currentIndex());
    static_cast<QPushButton*>(dialog.Control(wren::IDC_CONNECT))->click();
    if (!dialog.Logic().Port().IsOpen()) {
        std::fprintf(stderr, "gui_view_lag_bench: COM%d did not open\n", kCom);
        return 1;
    }
    Wait(300);

    // The receiver: an epoch every 100 ms, each sentence written whole.
    const int epochs = seconds * 1000 / kEpochMs;
    std::mutex lock;
    std::map<QString, Clock::time_point> written;  // the epoch's time text, when it was written
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        auto next = Clock::now();
        for (int e = 0; e < epochs; ++e) {
            {
                std::lock_guard<std::mutex> g(lock);
                written[TimeText(e)] = Clock::now();
            }
            for (const std::string& s : EpochSentences(e)) {
                if (::write(master, s.data(), s.size()) < 0) break;
            }
            next += std::chrono::milliseconds(kEpochMs);
            std::this_thread::sleep_until(next);
        }
        done.store(true);
    });

    // The view's time, read every 2 ms: the first moment each epoch's time shows.
    std::vector<double> lags;
    const int refreshesBefore = dialog.ViewRefreshes();
    QString last;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString utc = dialog.View()->Utc();
        if (utc == last || utc.isEmpty()) return;
        last = utc;
        // The view shows whole seconds: a new second is the epoch of its tenth 0.
        const QString key = utc + QLatin1Char('0');
        std::lock_guard<std::mutex> g(lock);
        auto it = written.find(key);
        if (it != written.end()) {
            lags.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - it->second).count());
        }
    });
    watch.start(2);
    while (!done.load()) Wait(50);
    Wait(2000);
    watch.stop();
    receiver.join();
    const int refreshes = dialog.ViewRefreshes() - refreshesBefore;
    static_cast<QPushButton*>(dialog.Control(wren::IDC_CLOSE))->click();
    dialog.done(0);
    ::close(master);
    ::close(slave);
    std::filesystem::remove(wren::ComEntryPath(kCom));

    std::sort(lags.begin(), lags.end());
    const auto at = [&](double q) {
        return lags.empty() ? 0.0 : lags[std::min(lags.size() - 1, size_t(q * lags.size()))];
    };
    std::printf(
        "view lag at 10 epochs a second (50 sentences/s), %d s: epochs written %d, seconds shown "
        "%zu; lag median %.0f ms, p99 %.0f ms, worst %.0f ms; view refreshes %.2f an epoch\n",
        seconds, epochs, lags.size(), at(0.5), at(0.99), lags.empty() ? 0.0 : lags.back(),
        double(refreshes) / epochs);
    return 0;
}
