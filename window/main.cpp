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
#include "window/language.h"
#include "window/wren_app.h"

namespace {

// The options, for the help text and for the run.
// Their help texts in the language installed when they are made.
struct Options {
    Q_DECLARE_TR_FUNCTIONS(wren::Options)

public:
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        tr("Write a picture of the window as it starts to FILE (PNG) and exit."),
        QStringLiteral("FILE")};
    QCommandLineOption station{
        QStringLiteral("station"),
        tr("Open the station, which services every receiver plugged in, with TASK chosen: "
           "firmware, agps or rom-agps."),
        QStringLiteral("TASK")};

    explicit Options(QCommandLineParser& parser)
        : help(parser.addHelpOption()), version(parser.addVersionOption()) {
        parser.setApplicationDescription(
            tr("Replace a GPS logger's firmware and watch the sentences it sends."));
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
            wren::KeepNumbersPlain();
            wren::UseLanguage(QLocale());
            QCommandLineParser translated;
            const Options shown(translated);
            translated.process(core);  // prints and exits
        }
    }

    QApplication qt(argc, argv);
    // QApplication has set the C library's locale from the environment, LC_NUMERIC with it; the
    // texts made below the window write numbers with snprintf("%.1f") for the service log and the
    // status line alike, and a German "13,4" must never reach the log.
    wren::KeepNumbersPlain();
    wren::UseLanguage(QLocale());
    wren::CwrenApp::SetIcon();
    QCommandLineParser parser;
    const Options options(parser);
    parser.process(qt);

    wren::CwrenApp app(signals);
    if (parser.isSet(options.station)) {
        const std::string task = parser.value(options.station).toStdString();
        const wren::Task* found = wren::FindTask(task);
        if (!found || !found->station) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QCoreApplication::translate(
                                        "wren::Options",
                                        "wren: --station %1: choose firmware, agps or rom-agps.")
                                        .arg(QString::fromStdString(task))));
            return wren::kExitUsage;
        }
        return app.RunStation(found->id);
    }
    if (parser.isSet(options.screenshot)) {
        return app.Screenshot(parser.value(options.screenshot)) ? 0 : 1;
    }
    return app.Run();
}
