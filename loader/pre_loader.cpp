#include <algorithm>

#include "loader/transfer.h"
#include "receiver/receiver.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"

namespace wren {

bool CReceiver::DownloadPreLoader() {
    const EmbeddedImage image = PreLoaderImage();
    const long size = static_cast<long>(image.size);
    char binsize[96];
    const int binsizeLen =
        FormatBinsize(binsize, sizeof binsize, size, AddChecksum(0, image.data, image.size));

    // A vanished device cannot take another attempt.
    for (int attempt = 0; attempt < kPreLoaderAttempts && m_port && !m_port->IsGone(); ++attempt) {
        BinaryMsgEvent.Fire(kStartPreLoader);
        ProgressEvent.Fire(0);
        if (!m_port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(binsize), binsizeLen,
                                      "OK")) {
            continue;
        }
        long long sent = 0;  // grows with every write, re-writes included
        long pos = 0;
        int rewrites = 0;
        bool failed = false;
        while (pos < size) {
            const int len = static_cast<int>(std::min<long>(kBlockSize, size - pos));
            sent += len;
            m_port->SendNoWait(image.data + pos, len);
            if (m_port->IsGone()) {
                failed = true;  // the block did not go out in full
                break;
            }
            if (!AwaitsOk(sent, len) || m_port->WaitReply("OK")) {
                pos += len;
                rewrites = 0;
                ProgressEvent.Fire(Percent(sent, size));
            } else if (++rewrites > kMaxBlockRewrites || m_port->IsGone()) {
                failed = true;
                break;
            }
        }
        if (!failed && m_port->WaitReply("END")) {
            ProgressEvent.Fire(100);
            BinaryMsgEvent.Fire(kPreLoaderDone);
            return true;
        }
    }
    BinaryMsgEvent.Fire(kPreLoaderFail);
    return false;
}

}  // namespace wren
