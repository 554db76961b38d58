#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "loader/firmware_update.h"
#include "loader/transfer.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"

namespace wren {

namespace {

constexpr char kLoaderCommand[] = "$LOADER DOWNLOAD";  // sent with its NUL: 17 bytes

// Every line ends in LF and fits the line limit; an image that does not is refused before
// anything is sent, rather than handing the receiver a half loader.
bool WellFormed(const EmbeddedImage& image) {
    size_t start = 0;
    for (size_t i = 0; i < image.size; ++i) {
        if (image.data[i] == '\n') {
            if (i + 1 - start > kMaxSrecLine) return false;
            start = i + 1;
        }
    }
    return image.size > 0 && start == image.size;
}

}  // namespace

bool CFirmwareUpdate::DownloadSrecLoader() {
    CSerialPort* const port = m_link.Port();
    const EmbeddedImage image = SrecLoaderImage();
    if (!port || !WellFormed(image)) {
        // Only a build with a broken loader image gets here with a port: nothing was sent.
        return Fail(kFirmwareFail, {.fault = port ? LinkFault::None : LinkFault::NotOpen,
                                    .stage = LoaderStage::Request});
    }
    const auto asked = std::chrono::steady_clock::now();
    if (!port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(kLoaderCommand),
                                sizeof kLoaderCommand, "OK")) {
        const LinkFault fault = m_link.MissedReply(asked);
        return Fail(kFirmwareFail,
                    {.fault = fault,
                     .stage = LoaderStage::Request,
                     .error = fault == LinkFault::NotOpen ? port->LastOpenError() : 0,
                     .rateChange = m_link.LastRateChange()});
    }
    m_link.BinaryMsgEvent.Fire(kStartSrec);
    const int lines = static_cast<int>(std::count(image.data, image.data + image.size, '\n'));

    uint8_t line[kMaxSrecLine + 1];
    size_t done = 0;
    int number = 0;
    while (done < image.size) {
        ++number;
        const uint8_t* begin = image.data + done;
        const size_t n =
            static_cast<const uint8_t*>(std::memchr(begin, '\n', image.size - done)) - begin + 1;
        // The record text without its CR, then LF and NUL.
        size_t text = n - 1;
        if (text > 0 && begin[text - 1] == '\r') --text;
        std::memcpy(line, begin, text);
        line[text] = 0x0A;
        line[text + 1] = 0x00;
        // A line the device did not take (it went away, or took nothing for the stall limit)
        // leaves the receiver with half a loader: the stage has failed.
        port->SendNoWait(line, static_cast<int>(text + 2));
        if (port->IsGone()) {
            return Fail(kFirmwareFail, {.fault = LinkFault::Gone,
                                        .stage = LoaderStage::SrecLine,
                                        .index = number,
                                        .count = lines});
        }
        if (port->BaudRate() >= kFastLineBaud) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kFastLinePauseMs));
        }
        done += n;
        m_link.ProgressEvent.Fire(
            Percent(static_cast<long long>(done), static_cast<long long>(image.size)));
    }
    m_link.ProgressEvent.Fire(100);
    m_link.BinaryMsgEvent.Fire(kSrecDone);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSrecSettleMs));
    return true;
}

}  // namespace wren
