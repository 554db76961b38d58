// wren: the dialog program.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdlib>

#include "app/qt/wren_app.h"
#include "app/signal_watch.h"

int main(int argc, char** argv) {
    wren::SignalWatch signals;  // before any thread exists, so every thread inherits the mask
    // Before the window exists (and reads FTP.ini) a termination signal has nothing to close: it
    // ends the program as closing the window would. The window's own handler replaces this one.
    signals.Start([](int) { std::_Exit(0); });
    QApplication qt(argc, argv);
    wren::CwrenApp::Describe();

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Replace a GPS logger's firmware and watch the sentences it sends."));
    options.addHelpOption();
    options.addVersionOption();
    QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Write a picture of the window as it starts to FILE (PNG) and exit."),
        QStringLiteral("FILE"));
    options.addOption(screenshot);
    options.process(qt);

    wren::CwrenApp app(signals);
    if (options.isSet(screenshot)) return app.Screenshot(options.value(screenshot)) ? 0 : 1;
    return app.Run();
}
