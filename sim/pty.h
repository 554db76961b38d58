#pragma once
// The pseudo-terminal and the ports-folder link to its slave. The system calls live here.
#include <filesystem>
#include <string>

#include "serial/unique_fd.h"

namespace wren::sim {

// The host's line settings as the tty holds them.
struct HostSpeeds {
    int sends = 0;     // the rate the host transmits at (output speed)
    int receives = 0;  // the rate the host listens at (input speed)
};

class Pty {
public:
    // Opens the master (non-blocking) and keeps a descriptor of the slave open, set raw at baud.
    // That descriptor is never read: it only keeps the tty alive between the host's opens, so the
    // master sees no hang-up and the line settings survive, and it lets Speeds() read them.
    bool Open(int baud, std::string* error);
    // The device disappears: the host sees a hang-up.
    void Close();

    bool IsOpen() const { return m_master.Valid(); }
    int Master() const { return m_master.Get(); }
    const std::string& SlavePath() const { return m_slavePath; }
    HostSpeeds Speeds() const;

    // Writes what fits without blocking and drops the rest, as a line does when nobody reads.
    void Write(const uint8_t* bytes, size_t len);
    // Bytes written that the host has not read yet.
    size_t Unread() const;
    // Reads what is waiting: >0 bytes, 0 nothing, -1 the master failed.
    long Read(uint8_t* bytes, size_t len);

private:
    UniqueFd m_master;
    UniqueFd m_slave;
    std::string m_slavePath;
};

// Makes entry a symlink to target. An existing link is replaced when its target is gone or is a
// pty slave (pty numbers are reused, so such a link is left over from an earlier run); anything
// else at the entry is left alone and reported.
bool LinkEntry(const std::filesystem::path& entry, const std::string& target, std::string* error);
// Removes entry if it is still a link to target.
void UnlinkEntry(const std::filesystem::path& entry, const std::string& target);

}  // namespace wren::sim
