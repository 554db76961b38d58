// The wren program itself: --help and --version answer without a display, --screenshot writes a
// picture of the window, and SIGINT, SIGTERM or SIGQUIT close it cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTextStream>
#include <chrono>
#include <string>
#include <thread>

#include "resources/version.h"
#include "support/temp_config.h"

namespace wren {
namespace {

using namespace std::chrono_literals;

QProcessEnvironment Environment(const test::TempConfig& config) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("WREN_CONFIG_DIR", QString::fromStdString(config.Dir().string()));
    return env;
}

// As from a terminal with no window system at all: no display, no platform chosen.
TEST(Program, HelpAndVersionNeedNoDisplay) {
    test::TempConfig config;
    QProcessEnvironment env = Environment(config);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    const struct {
        const char* option;
        std::string says;
    } cases[] = {
        {"--help", "--screenshot <FILE>"},
        {"-h", "Replace a GPS logger's firmware"},
        {"--version", std::string("wren ") + wren::kWrenVersion + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        QProcess wren;
        wren.setProcessEnvironment(env);
        wren.start(WREN_BINARY, {c.option});
        ASSERT_TRUE(wren.waitForFinished(30000));
        EXPECT_EQ(wren.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(wren.exitCode(), 0) << wren.readAllStandardError().toStdString();
        const QByteArray out = wren.readAllStandardOutput();
        EXPECT_TRUE(out.contains(c.says.c_str())) << out.toStdString();
    }
}

TEST(Program, ScreenshotWritesAPictureOfTheWindow) {
    test::TempConfig config;
    const QString path = QString::fromStdString((config.Dir() / "window.png").string());
    QProcess wren;
    wren.setProcessEnvironment(Environment(config));
    wren.start(WREN_BINARY, {"--screenshot", path});
    ASSERT_TRUE(wren.waitForFinished(30000));
    EXPECT_EQ(wren.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wren.exitCode(), 0) << wren.readAllStandardError().toStdString();
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 300);
    EXPECT_GT(image.height(), 200);

    // A place it cannot write to is an error that says where.
    wren.start(WREN_BINARY, {"--screenshot", "/nonexistent-folder/window.png"});
    ASSERT_TRUE(wren.waitForFinished(30000));
    EXPECT_EQ(wren.exitCode(), 1);
    EXPECT_TRUE(wren.readAllStandardError().contains("/nonexistent-folder/window.png"));
}

// True once the process blocks the termination signals, i.e. its watcher is in place: a signal
// sent from then on is a close request rather than the default ending.
bool SignalsBlocked(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    QTextStream in(&status);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (!line.startsWith("SigBlk:")) continue;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
        return (mask & (1ull << (SIGTERM - 1))) != 0;
    }
    return false;
}

TEST(Program, TerminationSignalsCloseTheWindow) {
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        test::TempConfig config;
        QProcess wren;
        wren.setProcessEnvironment(Environment(config));
        wren.start(WREN_BINARY, QStringList{});
        ASSERT_TRUE(wren.waitForStarted(10000));
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!SignalsBlocked(wren.processId()) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(SignalsBlocked(wren.processId()));
        // Still running: nothing but the signal ends it.
        EXPECT_FALSE(wren.waitForFinished(300));
        ::kill(static_cast<pid_t>(wren.processId()), sig);
        ASSERT_TRUE(wren.waitForFinished(20000));
        EXPECT_EQ(wren.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(wren.exitCode(), 0);
    }
}

// wren --station TASK opens the station with that task; a signal closes it as it closes the
// window; a task the station does not run is a usage error that names the ones it does.
TEST(Program, StationOpensWithItsTaskAndASignalClosesIt) {
    test::TempConfig config;
    {
        QProcess wren;
        wren.setProcessEnvironment(Environment(config));
        wren.start(WREN_BINARY, {"--station", "status"});
        ASSERT_TRUE(wren.waitForFinished(20000));
        EXPECT_EQ(wren.exitCode(), 2);
        EXPECT_NE(wren.readAllStandardError().indexOf("choose firmware, agps or rom-agps"), -1);
    }
    QProcess wren;
    wren.setProcessEnvironment(Environment(config));
    wren.start(WREN_BINARY, {"--station", "rom-agps"});
    ASSERT_TRUE(wren.waitForStarted(10000));
    // Still running a while later: the station window is open, not the usage error.
    EXPECT_FALSE(wren.waitForFinished(1500));
    ::kill(static_cast<pid_t>(wren.processId()), SIGTERM);
    ASSERT_TRUE(wren.waitForFinished(20000));
    EXPECT_EQ(wren.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wren.exitCode(), 0);
}

}  // namespace
}  // namespace wren
