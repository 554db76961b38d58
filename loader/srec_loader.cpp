#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "loader/transfer.h"
#include "receiver/receiver.h"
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

bool CReceiver::DownloadSrecLoader() {
    const EmbeddedImage image = SrecLoaderImage();
    if (!m_port || !WellFormed(image)) {
        // Only a build with a broken loader image gets here with a port: nothing was sent.
        return FailLoader(kFirmwareFail, {.fault = m_port ? LinkFault::None : LinkFault::NotOpen,
                                          .stage = LoaderStage::Request});
    }
    const auto asked = std::chrono::steady_clock::now();
    if (!m_port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(kLoaderCommand),
                                  sizeof kLoaderCommand, "OK")) {
        const LinkFault fault = MissedReply(asked);
        return FailLoader(kFirmwareFail,
                          {.fault = fault,
                           .stage = LoaderStage::Request,
                           .error = fault == LinkFault::NotOpen ? m_port->LastOpenError() : 0,
                           .rateChange = m_rateChange});
    }
    BinaryMsgEvent.Fire(kStartSrec);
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
        m_port->SendNoWait(line, static_cast<int>(text + 2));
        if (m_port->IsGone()) {
            return FailLoader(kFirmwareFail, {.fault = LinkFault::Gone,
                                              .stage = LoaderStage::SrecLine,
                                              .index = number,
                                              .count = lines});
        }
        if (m_port->BaudRate() >= kFastLineBaud) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kFastLinePauseMs));
        }
        done += n;
        ProgressEvent.Fire(
            Percent(static_cast<long long>(done), static_cast<long long>(image.size)));
    }
    ProgressEvent.Fire(100);
    BinaryMsgEvent.Fire(kSrecDone);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSrecSettleMs));
    return true;
}

}  // namespace wren
