#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "loader/firmware_image.h"
#include "loader/firmware_update.h"
#include "loader/transfer.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"

namespace wren {

bool CFirmwareUpdate::DownloadFirmware(const char* path) {
    FirmwareImage image = OpenFirmwareImage(path);
    return DownloadFirmware(image);
}

bool CFirmwareUpdate::DownloadFirmware(LocalFile& image) {
    CSerialPort* const port = m_link.Port();
    // A directory, device or FIFO is no image: reading one would block or never end.
    if (image.check != ImageCheck::Usable && image.check != ImageCheck::Empty &&
        image.check != ImageCheck::TooLarge) {
        return Fail(kPromNotFound,
                    {.stage = LoaderStage::ImageFile, .file = image.check, .error = image.error});
    }
    const long long size = image.size;

    // The one copy of image data in memory: the file is read block by block, twice.
    uint8_t block[kBlockSize];
    int checksum = 0;
    if (image.check != ImageCheck::TooLarge) {
        ::lseek(image.fd.Get(), 0, SEEK_SET);
        for (size_t got; (got = ReadFully(image.fd.Get(), block, sizeof block)) > 0;) {
            checksum = AddChecksum(checksum, block, got);
        }
        ::lseek(image.fd.Get(), 0, SEEK_SET);
    }

    m_link.BinaryMsgEvent.Fire(kStartFirmware);
    m_link.ProgressEvent.Fire(0);
    char binsize[96];
    const int binsizeLen =
        FormatBinsize(binsize, sizeof binsize, static_cast<long>(size), checksum);
    if (image.check == ImageCheck::TooLarge || !port) {
        // Nothing of the image was sent.
        return Fail(kFirmwareFail, {.fault = port ? LinkFault::None : LinkFault::NotOpen,
                                    .stage = LoaderStage::ImageFile,
                                    .file = image.check,
                                    .size = size});
    }
    auto asked = std::chrono::steady_clock::now();
    if (!port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(binsize), binsizeLen, "OK")) {
        return Fail(kFirmwareFail,
                    {.fault = m_link.MissedReply(asked), .stage = LoaderStage::ImageSize});
    }

    long long sent = 0;
    long long remaining = size;
    int number = 0;
    LoaderCause shortRead;
    while (remaining > 0) {
        const int len = remaining < kBlockSize ? static_cast<int>(remaining) : kBlockSize;
        ++number;
        errno = 0;
        if (ReadFully(image.fd.Get(), block, static_cast<size_t>(len)) !=
            static_cast<size_t>(len)) {
            // A short read ends the blocks; the "END" wait tells the outcome.
            shortRead = {.stage = LoaderStage::ImageBlock,
                         .index = number,
                         .unreadable = true,
                         .error = errno != 0 ? errno : EIO};
            break;
        }
        sent += len;
        // A block that did not go out in full (the device vanished or stalled) is a failure, as
        // a missing "OK" would be.
        port->SendNoWait(block, len);
        if (port->IsGone()) {
            return Fail(
                kFirmwareFail,
                {.fault = LinkFault::Gone, .stage = LoaderStage::ImageBlock, .index = number});
        }
        asked = std::chrono::steady_clock::now();
        if (AwaitsOk(sent, len) && !port->WaitReply("OK")) {
            return Fail(kFirmwareFail, {.fault = m_link.MissedReply(asked),
                                        .stage = LoaderStage::ImageBlock,
                                        .index = number});
        }
        remaining -= len;
        m_link.ProgressEvent.Fire(Percent(sent, size));
    }
    asked = std::chrono::steady_clock::now();
    if (!port->WaitReply("END")) {
        // No code of its own: the status line keeps "Start Download Firmware...".
        if (shortRead.unreadable) return Fail(0, shortRead);
        return Fail(0, {.fault = m_link.MissedReply(asked), .stage = LoaderStage::ImageEnd});
    }
    m_link.ProgressEvent.Fire(100);
    image.fd.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirmwareSettleMs));
    m_link.MarkFixStart(FixStart::FirmwareUpdate);
    m_link.BinaryMsgEvent.Fire(kFirmwareDone);
    return true;
}

}  // namespace wren
