#include "window/wren_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageWriter>
#include <QTimer>
#include <cstdio>

#include "resources/icon/program_icon.h"
#include "resources/version.h"
#include "window/dialog_window.h"
#include "window/station_window.h"

namespace wren {

namespace {
constexpr int kScreenshotSettleMs = 200;
}  // namespace

void CwrenApp::Describe() {
    QApplication::setApplicationName(QStringLiteral("wren"));
    QApplication::setApplicationVersion(QString::fromUtf8(kWrenVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("wren"));
}

void CwrenApp::SetIcon() {
    QApplication::setWindowIcon(ProgramIcon());
}

int CwrenApp::Run() {
    bool station = false;
    {
        DialogWindow dialog;
        m_signals.Start([&dialog](int) { dialog.PostCloseRequest(); });
        dialog.exec();
        // The watcher talks to the dialog; it stops before the dialog goes.
        m_signals.Stop();
        station = dialog.StationChosen();
    }
    return station ? RunStation(TaskId::Firmware) : 0;
}

int CwrenApp::RunStation(TaskId task) {
    StationWindow window(task);
    m_signals.Start([&window](int) { window.PostCloseRequest(); });
    window.show();
    // Closing the window (refused while a receiver is written) ends the loop.
    QApplication::exec();
    m_signals.Stop();
    return 0;
}

bool CwrenApp::Screenshot(const QString& path) {
    DialogWindow dialog;
    m_signals.Start([&dialog](int) { dialog.PostCloseRequest(); });
    dialog.show();
    // Let the window system expose it and the views lay themselves out before it is drawn.
    QEventLoop settle;
    QTimer::singleShot(kScreenshotSettleMs, &settle, &QEventLoop::quit);
    settle.exec();
    const QImage image = dialog.grab().toImage();
    QImageWriter writer(path, "png");
    const bool written = writer.write(image);
    if (!written) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QCoreApplication::translate("wren::CwrenApp",
                                                   "wren: cannot write the screenshot to %1: %2")
                           .arg(QFileInfo(path).absoluteFilePath(), writer.errorString())));
    }
    m_signals.Stop();
    dialog.done(QDialog::Accepted);
    return written;
}

}  // namespace wren
