#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "loader/transfer.h"
#include "receiver/receiver.h"

namespace wren {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The receiver takes the image size as a 32-bit signed count.
constexpr long kMaxImageSize = 0x7FFFFFFF;

}  // namespace

bool CReceiver::DownloadFirmware(const char* path) {
    File file(std::fopen(path, "rb"));
    if (!file) {
        BinaryMsgEvent.Fire(kPromNotFound);
        return false;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    std::rewind(file.get());

    // The one copy of image data in memory: the file is read block by block, twice.
    uint8_t block[kBlockSize];
    int checksum = 0;
    for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        checksum = AddChecksum(checksum, block, got);
    }
    std::rewind(file.get());

    BinaryMsgEvent.Fire(kStartFirmware);
    ProgressEvent.Fire(0);
    char binsize[96];
    const int binsizeLen = FormatBinsize(binsize, sizeof binsize, size, checksum);
    if (size < 0 || size > kMaxImageSize || !m_port ||
        !m_port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(binsize), binsizeLen, "OK")) {
        BinaryMsgEvent.Fire(kFirmwareFail);
        return false;
    }

    long long sent = 0;
    long remaining = size;
    while (remaining > 0) {
        const int len = remaining < kBlockSize ? static_cast<int>(remaining) : kBlockSize;
        if (std::fread(block, 1, static_cast<size_t>(len), file.get()) !=
            static_cast<size_t>(len)) {
            break;  // a short read ends the blocks; the "END" wait tells the outcome
        }
        sent += len;
        m_port->SendNoWait(block, len);
        if (AwaitsOk(sent, len) && !m_port->WaitReply("OK")) {
            BinaryMsgEvent.Fire(kFirmwareFail);
            return false;
        }
        remaining -= len;
        ProgressEvent.Fire(Percent(sent, size));
    }
    if (!m_port->WaitReply("END")) return false;
    ProgressEvent.Fire(100);
    file.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirmwareSettleMs));
    BinaryMsgEvent.Fire(kFirmwareDone);
    return true;
}

}  // namespace wren
