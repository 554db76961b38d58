// The ephemeris upload: an announce frame, a header line with the file's size and two checksums,
// then the file in 8192-byte blocks by the loader's block transfer. The local file is deleted
// once the block stage has begun, whatever its outcome.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

#include "aiding/messages.h"
#include "loader/transfer.h"
#include "receiver/receiver.h"

namespace wren {

namespace {

constexpr int kUploadPauseMs = 500;           // before the header line, and after "END"
constexpr long long kChecksumbBytes = 65536;  // Checksumb sums only the file's first 64 KiB

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kUploadPauseMs));
}

// The header line for the file at path, its NUL counted in *len; false when the file cannot be
// read or is too large for the header's 32-bit size.
bool HeaderFor(const char* path, char* header, size_t headerSize, int* len) {
    File file(std::fopen(path, "rb"));
    if (!file) return false;
    uint8_t block[kBlockSize];
    int checksum = 0;
    int checksumb = 0;
    long long counted = 0;
    for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        checksum = AddChecksum(checksum, block, got);
        if (counted < kChecksumbBytes) {
            const auto first =
                std::min<long long>(static_cast<long long>(got), kChecksumbBytes - counted);
            checksumb = AddChecksum(checksumb, block, static_cast<size_t>(first));
        }
        counted += static_cast<long long>(got);
    }
    if (std::ferror(file.get()) || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    if (size < 0 || size > INT_MAX) return false;
    *len = FormatEphemerisHeader(header, headerSize, size, checksum, checksumb);
    return true;
}

}  // namespace

bool CReceiver::UploadEphemeris() {
    uint8_t frame[1 + kFrameOverhead];
    const uint8_t announce[] = {kAnnounceEphemerisId};
    const int frameLen = BuildMessage(frame, announce, sizeof announce);
    auto fail = [this] {
        AgpsMsgEvent.Fire(kSetEphemerisFail);
        return false;
    };
    AgpsMsgEvent.Fire(kSetEphemeris);
    // A NACK or no answer lets the upload go on: the header's "OK" decides.
    if (!m_port || m_port->SendCommand(frame, frameLen) == NotOpen) return fail();
    char header[128];
    int headerLen = 0;
    if (!IsPlainFileName(ephemerisFile) ||
        !HeaderFor(ephemerisFile.c_str(), header, sizeof header, &headerLen)) {
        return fail();
    }
    Pause();
    if (!m_port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(header), headerLen, "OK") ||
        !SendEphemerisBlocks(ephemerisFile.c_str(), kBlockSize)) {
        return fail();
    }
    AgpsMsgEvent.Fire(kSetEphemerisDone);
    return true;
}

bool CReceiver::SendEphemerisBlocks(const char* path, int blockSize) {
    File file(std::fopen(path, "rb"));
    if (!file || !m_port || blockSize <= 0 || blockSize > kBlockSize) {
        file.reset();
        std::remove(path);
        return false;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long total = std::ftell(file.get());
    std::rewind(file.get());

    // One block buffer for the whole transfer.
    uint8_t block[kBlockSize];
    long remaining = total;
    long long sent = 0;
    bool ok = true;
    while (ok && remaining > 0) {
        const int len = remaining < blockSize ? static_cast<int>(remaining) : blockSize;
        // A block that cannot be read (the file shrank, a read error) ends the transfer.
        if (std::fread(block, 1, static_cast<size_t>(len), file.get()) !=
            static_cast<size_t>(len)) {
            ok = false;
            break;
        }
        m_port->SendNoWait(block, len);
        sent += len;
        if (AwaitsOk(sent, len) && !m_port->WaitReply("OK")) {
            ok = false;
            break;
        }
        remaining -= len;
        AgpsProgressEvent.Fire(Percent(sent, total));
    }
    ok = ok && m_port->WaitReply("END");
    file.reset();
    std::remove(path);
    if (ok) Pause();
    return ok;
}

}  // namespace wren
