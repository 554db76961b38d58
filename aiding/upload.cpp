// The ephemeris upload: an announce frame, a header line with the file's size and two checksums,
// then the file in 8192-byte blocks by the loader's block transfer. The local file is deleted
// once the block stage has begun, whatever its outcome.
//
// Everything is read from one descriptor: the file the download fetched, or the name opened
// once. Two runs in one folder (two receivers) may each replace the name; each sends the bytes
// it checked, and deletes the name only while it still stands for its own file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "aiding/agps.h"
#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "loader/transfer.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

constexpr int kUploadPauseMs = 500;           // before the header line, and after "END"
constexpr long long kChecksumbBytes = 65536;  // Checksumb sums only the file's first 64 KiB

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kUploadPauseMs));
}

// The header line for the file from its start, its NUL counted in *len and its length in
// *total; false when it cannot be read or is too large for the header's 32-bit size.
bool HeaderFor(int fd, char* header, size_t headerSize, int* len, long long* total) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    uint8_t block[kBlockSize];
    int checksum = 0;
    int checksumb = 0;
    long long counted = 0;
    for (size_t got; (got = ReadFully(fd, block, sizeof block)) > 0;) {
        checksum = AddChecksum(checksum, block, got);
        if (counted < kChecksumbBytes) {
            const auto first =
                std::min<long long>(static_cast<long long>(got), kChecksumbBytes - counted);
            checksumb = AddChecksum(checksumb, block, static_cast<size_t>(first));
        }
        counted += static_cast<long long>(got);
    }
    if (errno != 0 || counted > INT_MAX) return false;
    *len =
        FormatEphemerisHeader(header, headerSize, static_cast<long>(counted), checksum, checksumb);
    *total = counted;
    return true;
}

AgpsFault AgpsFaultOf(LinkFault fault) {
    switch (fault) {
        case LinkFault::NotOpen:
            return AgpsFault::PortNotOpen;
        case LinkFault::Gone:
            return AgpsFault::Gone;
        case LinkFault::NoReply:
            return AgpsFault::NoReply;
        case LinkFault::ErrorReply:
        case LinkFault::None:
            break;
    }
    return AgpsFault::ErrorReply;
}

}  // namespace

AgpsCause CAgps::ReplyFailure(AgpsStage stage, int index,
                              std::chrono::steady_clock::time_point from) const {
    return {.fault = AgpsFaultOf(m_link.MissedReply(from)), .stage = stage, .index = index};
}

bool CAgps::UploadEphemeris() {
    CSerialPort* const port = m_link.Port();
    m_cause = {};
    uint8_t frame[1 + kFrameOverhead];
    const uint8_t announce[] = {kAnnounceEphemerisId};
    const int frameLen = BuildMessage(frame, announce, sizeof announce);
    m_link.AgpsMsgEvent.Fire(kSetEphemeris);
    // A NACK or no answer lets the upload go on: the header's "OK" decides.
    if (!port || port->SendCommand(frame, frameLen) == NotOpen) {
        return Fail(kSetEphemerisFail, {.fault = AgpsFault::PortNotOpen});
    }
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return Fail(kSetEphemerisFail, cause);
    LocalFile file;
    if (m_fetched.fd.Valid() && m_fetchedName == m_settings.ephemerisFile) {
        file = std::move(m_fetched);
    } else {
        file = OpenLocalFile(m_settings.ephemerisFile.c_str(), kMaxEphemerisFileBytes);
    }
    m_fetched = {};
    m_fetchedName.clear();
    char header[128];
    int headerLen = 0;
    long long total = 0;
    if (file.check != FileCheck::Usable && file.check != FileCheck::Empty) {
        return Fail(kSetEphemerisFail,
                    {.fault = AgpsFault::LocalFile, .error = file.error, .file = file.check});
    }
    errno = 0;
    if (!HeaderFor(file.fd.Get(), header, sizeof header, &headerLen, &total)) {
        const int error = errno != 0 ? errno : EFBIG;
        return Fail(kSetEphemerisFail,
                    {.fault = AgpsFault::LocalFile, .error = error, .file = FileCheck::Unreadable});
    }
    Pause();
    const auto sent = std::chrono::steady_clock::now();
    if (!port->SendAndWaitReply(reinterpret_cast<const uint8_t*>(header), headerLen, "OK")) {
        return Fail(kSetEphemerisFail, ReplyFailure(AgpsStage::Header, 0, sent));
    }
    if (!SendBlocks(file, m_settings.ephemerisFile.c_str(), total, kBlockSize)) {
        return Fail(kSetEphemerisFail, m_cause);
    }
    m_link.MarkFixStart(FixStart::EphemerisUpload);
    m_link.AgpsMsgEvent.Fire(kSetEphemerisDone);
    return true;
}

bool CAgps::ShareFetchedEphemeris(CAgps& to) const {
    if (!m_fetched.fd.Valid()) return false;
    // A new open file description of the same file: its own offset, and the file even when the
    // name has been replaced or deleted since.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fetched.fd.Get());
    UniqueFd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) return false;
    LocalFile shared;
    shared.check = m_fetched.check;
    shared.size = m_fetched.size;
    shared.device = m_fetched.device;
    shared.inode = m_fetched.inode;
    shared.fd = std::move(fd);
    to.m_fetched = std::move(shared);
    to.m_fetchedName = m_fetchedName;
    return true;
}

bool CAgps::SendEphemerisBlocks(const char* path, int blockSize) {
    LocalFile file = OpenLocalFile(path, kMaxEphemerisFileBytes);
    if (file.check != FileCheck::Usable && file.check != FileCheck::Empty) return false;
    return SendBlocks(file, path, file.size, blockSize);
}

bool CAgps::SendBlocks(LocalFile& file, const char* path, long long total, int blockSize) {
    CSerialPort* const port = m_link.Port();
    bool ok = port && blockSize > 0 && blockSize <= kBlockSize &&
              ::lseek(file.fd.Get(), 0, SEEK_SET) == 0;
    // One block buffer for the whole transfer.
    uint8_t block[kBlockSize];
    long long remaining = total;
    long long sent = 0;
    int number = 0;
    while (ok && remaining > 0) {
        const int len = remaining < blockSize ? static_cast<int>(remaining) : blockSize;
        ++number;
        // A block that cannot be read (the file shrank, a read error) ends the transfer.
        if (ReadFully(file.fd.Get(), block, static_cast<size_t>(len)) != static_cast<size_t>(len)) {
            m_cause = {.fault = AgpsFault::LocalFile,
                       .error = errno != 0 ? errno : EIO,
                       .file = FileCheck::Unreadable};
            ok = false;
            break;
        }
        port->SendNoWait(block, len);
        sent += len;
        if (port->IsGone()) {  // the block did not go out in full
            m_cause = {.fault = AgpsFault::Gone, .stage = AgpsStage::Block, .index = number};
            ok = false;
            break;
        }
        const auto at = std::chrono::steady_clock::now();
        if (AwaitsOk(sent, len) && !port->WaitReply("OK")) {
            m_cause = ReplyFailure(AgpsStage::Block, number, at);
            ok = false;
            break;
        }
        remaining -= len;
        m_link.AgpsProgressEvent.Fire(Percent(sent, total));
    }
    if (ok) {
        const auto at = std::chrono::steady_clock::now();
        ok = port->WaitReply("END");
        if (!ok) m_cause = ReplyFailure(AgpsStage::End, 0, at);
    }
    // Only this run's file goes: another run may have put its own file under the name since.
    if (IsSameFile(path, file.device, file.inode)) ::unlink(path);
    file.fd.Reset();
    if (ok) Pause();
    return ok;
}

}  // namespace wren
