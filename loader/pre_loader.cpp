/*
 * Sends the embedded pre-loader image in up to kPreLoaderAttempts full attempts. Each one
 * announces size and checksum, sends the blocks and waits for "END"; a refused block is sent again
 * within the attempt before the attempt is given up. Only the last attempt's cause reaches Fail,
 * so the failure code is raised once, while the start code is raised anew for each attempt.
 */
#include <algorithm>
#include <chrono>

#include "loader/firmware_update.h"
#include "loader/transfer.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"

namespace wren {

bool CFirmwareUpdate::DownloadPreLoader() {
    using Clock = std::chrono::steady_clock;
    CSerialPort* const port = m_link.Port();
    const EmbeddedImage image = PreLoaderImage();
    const long size = static_cast<long>(image.size);
    char binsize[96];
    const int binsizeLen =
        FormatBinsize(binsize, sizeof binsize, size, AddChecksum(0, image.data, image.size));

    // How the last attempt failed; each attempt that fails replaces it.
    LoaderCause cause{.fault = LinkFault::NotOpen, .stage = LoaderStage::PreLoaderSize};
    int attempts = 0;
    // A vanished device cannot take another attempt.
    for (; attempts < kPreLoaderAttempts && port && !port->IsGone(); ++attempts) {
        m_link.BinaryMsgEvent.Fire(kStartPreLoader);
        m_link.ProgressEvent.Fire(0);
        auto asked = Clock::now();
        if (!port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(binsize), binsizeLen, "OK")) {
            cause = {.fault = m_link.MissedReply(asked), .stage = LoaderStage::PreLoaderSize};
            continue;
        }
        long long sent = 0;  // grows with every write, re-writes included
        long pos = 0;
        int rewrites = 0;
        bool failed = false;
        while (pos < size) {
            const int len = static_cast<int>(std::min<long>(kBlockSize, size - pos));
            const int block = static_cast<int>(pos / kBlockSize) + 1;
            sent += len;
            port->SendNoWait(image.data + pos, len);
            if (port->IsGone()) {
                // The block did not go out in full.
                cause = {
                    .fault = LinkFault::Gone, .stage = LoaderStage::PreLoaderBlock, .index = block};
                failed = true;
                break;
            }
            asked = Clock::now();
            // A block that needs no "OK" advances at once. Where one is needed and missing, pos
            // stays put, so the next pass sends the same block again.
            if (!AwaitsOk(sent, len) || port->WaitReply("OK")) {
                pos += len;
                rewrites = 0;
                // Re-writes count in sent, so it can pass size; Percent then holds at 100.
                m_link.ProgressEvent.Fire(Percent(sent, size));
            } else if (++rewrites > kMaxBlockRewrites || port->IsGone()) {
                cause = {.fault = m_link.MissedReply(asked),
                         .stage = LoaderStage::PreLoaderBlock,
                         .index = block};
                failed = true;
                break;
            }
        }
        if (failed) continue;
        asked = Clock::now();
        if (port->WaitReply("END")) {
            m_link.ProgressEvent.Fire(100);
            m_link.BinaryMsgEvent.Fire(kPreLoaderDone);
            return true;
        }
        cause = {.fault = m_link.MissedReply(asked), .stage = LoaderStage::PreLoaderEnd};
    }
    // Covers a device already gone before the first attempt, where cause still says NotOpen.
    if (port && port->IsGone()) cause.fault = LinkFault::Gone;
    // A failed attempt counts through the loop's increment, even when left by continue; with no
    // port this is 0.
    cause.count = attempts;
    return Fail(kPreLoaderFail, cause);
}

}  // namespace wren
