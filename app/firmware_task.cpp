#include <cstdio>

#include "app/dialog.h"

namespace wren {

namespace {

constexpr int kLoaderBaud = 115200;       // the loader talks at this rate once it runs
constexpr int kDirectLoaderBaud = 38400;  // the receiver takes the SREC loader at this rate too
constexpr int kBaudChangeAttribute = 2;

bool FileExists(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

void FirmwareTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    const int savedRate = dlg->Port().BaudRate();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetFirmwareCode();

    if (FileExists(kFirmwareImage)) {
        if (savedRate != kLoaderBaud && savedRate != kDirectLoaderBaud) {
            dlg->ChangeBaudRate(kLoaderBaud, kBaudChangeAttribute);
        }
        if (receiver.DownloadSrecLoader()) {
            if (savedRate != kLoaderBaud) receiver.ReopenPort(kLoaderBaud);
            if (receiver.DownloadPreLoader()) receiver.DownloadFirmware(kFirmwareImage);
        }
    } else {
        dlg->SetStatusText(kPromNotFoundStatus);
    }

    if (savedRate != kLoaderBaud) {
        receiver.ReopenPort(savedRate);
        dlg->SelectComboEntry(std::to_string(savedRate), IDC_BAUD);
    }
    dlg->ShowConnectedButtons();
    receiver.StartReader();
}

}  // namespace wren
