#include "app/dialog.h"
#include "loader/firmware_image.h"

namespace wren {

namespace {

constexpr int kLoaderBaud = 115200;       // the loader talks at this rate once it runs
constexpr int kDirectLoaderBaud = 38400;  // the receiver takes the SREC loader at this rate too
constexpr int kBaudChangeAttribute = 2;

}  // namespace

void FirmwareTask(CwrenDlg* dlg) {
    CReceiver& receiver = dlg->Receiver();
    const int savedRate = dlg->Port().BaudRate();
    receiver.StopReader();
    dlg->HideAllButtons();
    dlg->Window().SetProgress(0);
    dlg->ResetFirmwareCode();

    // Only a usable image may put the receiver into its loader: an empty file would be flashed
    // as an image of nothing, and a directory, device or FIFO would hang or fail half-way.
    FirmwareImage image = OpenFirmwareImage(kFirmwareImage);
    const bool usable = image.check == ImageCheck::Usable;
    dlg->SetImageChecked(std::move(image));

    if (!usable) {
        dlg->SetStatusText(kPromNotFoundStatus);
    } else if (dlg->BeginTransfer()) {
        if (savedRate != kLoaderBaud && savedRate != kDirectLoaderBaud) {
            dlg->ChangeBaudRate(kLoaderBaud, kBaudChangeAttribute);
        }
        if (receiver.DownloadSrecLoader()) {
            if (savedRate != kLoaderBaud) receiver.ReopenPort(kLoaderBaud);
            if (receiver.DownloadPreLoader()) receiver.DownloadFirmware(kFirmwareImage);
        }
        dlg->EndTransfer();
    }

    if (savedRate != kLoaderBaud) {
        receiver.ReopenPort(savedRate);
        dlg->SelectComboEntry(std::to_string(savedRate), IDC_BAUD);
    }
    dlg->ShowConnectedButtons();
    dlg->ResumeReader();
}

}  // namespace wren
