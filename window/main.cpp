// wren: the dialog program.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "process/signal_watch.h"
#include "session/exit_codes.h"
#include "session/task.h"
#include "window/wren_app.h"

namespace {

// The options, for the help text and for the run.
struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Write a picture of the window as it starts to FILE (PNG) and exit."),
        QStringLiteral("FILE")};
    QCommandLineOption station{
        QStringLiteral("station"),
        QStringLiteral("Open the station, which services every receiver plugged in, with TASK "
                       "chosen: firmware, agps or rom-agps."),
        QStringLiteral("TASK")};

    explicit Options(QCommandLineParser& parser)
        : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(
            QStringLiteral("Replace a GPS logger's firmware and watch the sentences it sends."));
        parser.addOption(screenshot);
        parser.addOption(station);
    }
};

}  // namespace

int main(int argc, char** argv) {
    wren::SignalWatch signals;  // before any thread exists, so every thread inherits the mask
    // Before the window exists (and reads FTP.ini) a termination signal has nothing to close: it
    // ends the program as closing the window would. The window's own handler replaces this one.
    signals.Start([](int) { std::_Exit(0); });
    wren::CwrenApp::Describe();

    // --help and --version need no display: answered before the window system is asked for one.
    {
        QCommandLineParser early;
        const Options options(early);
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        // Options of the window system (-platform, -display ...) are not known yet; they do not
        // matter here.
        early.parse(arguments);
        if (early.isSet(options.help) || early.isSet(options.version)) {
            QCoreApplication core(argc, argv);
            early.process(core);  // prints and exits
        }
    }

    QApplication qt(argc, argv);
    wren::CwrenApp::SetIcon();
    QCommandLineParser parser;
    const Options options(parser);
    parser.process(qt);

    wren::CwrenApp app(signals);
    if (parser.isSet(options.station)) {
        const std::string task = parser.value(options.station).toStdString();
        const wren::Task* found = wren::FindTask(task);
        if (!found || !found->station) {
            std::fprintf(stderr, "wren: --station %s: choose firmware, agps or rom-agps.\n",
                         task.c_str());
            return wren::kExitUsage;
        }
        return app.RunStation(found->id);
    }
    if (parser.isSet(options.screenshot)) {
        return app.Screenshot(parser.value(options.screenshot)) ? 0 : 1;
    }
    return app.Run();
}
