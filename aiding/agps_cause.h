#pragma once
// Why an assisted-GPS operation failed, kept beside the status code it raised: the status codes
// are few and shared by many causes (517 covers a dropped connection as well as a file that is
// no ephemeris file), so the receiver records the cause of its last failure here and the front
// ends put it into words. Like the firmware image check, it holds facts (an errno, the server's
// reply, which check failed), never sentences.
#include <string>

#include "files/local_file.h"

namespace wren {

// Why bytes are no usable ephemeris file, or not one for now, as the ephemeris checks find it.
enum class EphemerisFault {
    None,
    ShortFile,   // no whole first record
    NoRecords,   // N is 0
    Ahead,       // the reference time is more than 2 hours ahead of the PC clock
    BeyondFile,  // the set for now does not end before the end of the file
    Empty,       // no bytes at all
    TooLarge,    // over kMaxEphemerisFileBytes
};

// What went wrong with TLS when FTP.ini asks for it (TLS = yes).
enum class TlsFault {
    None,
    BadSetting,    // TLS is neither yes nor no (FtpSettingsFiles says where): nothing was sent
    CaFile,        // CAFILE cannot be used (file, error; or the client could not load it)
    NotOffered,    // the server refused AUTH TLS: it speaks plain FTP only; no login was sent
    Untrusted,     // the certificate chain is not trusted (verifyError; issuer of the one refused)
    NameMismatch,  // the certificate does not name HOST (certNames: the names it holds)
    Handshake,     // the TLS handshake failed otherwise (detail)
    ReuseRefused,  // the server refused the data connection for not reusing the TLS session
};

enum class AgpsFault {
    None,
    // The ephemeris file's name.
    NameNotPlain,  // not a plain file name in the current directory
    NameOwnFile,   // it names a file wren itself reads (ownFile)
    // The local ephemeris file, as the checked open found it (file, error).
    LocalFile,
    // Bytes that are no usable ephemeris file, downloaded or local (content, size).
    NotEphemeris,
    // The download.
    ConnectFailed,   // no connection or no login: detail is the client's text, reply the server's
    ServerRefused,   // the server answered the request for the file with an error (reply)
    TimedOut,        // a time limit passed once logged in (detail; wholeLimit)
    Dropped,         // the transfer broke off (detail)
    TargetNotFile,   // the local name is a folder, device or FIFO, which is not replaced
    TargetReadOnly,  // the local file is marked read-only, and is not replaced
    WriteFailed,     // the local copy could not be written or put in place (error)
    Stopped,         // a stop was asked for; the last good file is as it was
    // The receiver (port, baud: where it was talked to).
    PortNotOpen,
    NoReply,        // the wait for a reply at stage ran out without one
    ErrorReply,     // the receiver answered stage with something else ("ErrorN")
    Gone,           // the device went away at stage (unplugged, switched off)
    AckedNoReply,   // the status query was acknowledged, but the status never came
    RecordRefused,  // a ROM record (index: satellite) was never acknowledged (result: the last)
};

// Where an operation failed: the download, or a step of the receiver's part.
enum class AgpsStage { None, Download, Header, Block, End, StatusQuery, Record };

struct AgpsCause {
    AgpsFault fault = AgpsFault::None;
    int error = 0;                                  // errno of a failed system call
    FileCheck file = FileCheck::Usable;             // LocalFile
    EphemerisFault content = EphemerisFault::None;  // NotEphemeris
    long long size = 0;             // the file's size, for LocalFile and NotEphemeris
    const char* ownFile = nullptr;  // NameOwnFile: "FTP.ini" or "prom.bin"
    std::string detail{};           // the FTP client's text
    std::string reply{};            // the server's last reply, one bounded line
    long wholeLimit = 0;  // TimedOut: the bound on the whole download (s), when that passed
    AgpsStage stage = AgpsStage::None;
    int index = 0;   // the block (from 1) or the satellite
    int result = 0;  // RecordRefused: the last exchange result (CommandResult)
    int port = 0;    // COM number and rate of the receiver's link
    int baud = 0;
    // ConnectFailed, ServerRefused, Dropped under TLS = yes: what TLS had to do with it.
    TlsFault tls = TlsFault::None;
    std::string verifyError{};  // Untrusted: the certificate check's own words
    std::string issuer{};       // Untrusted: who issued the certificate that was refused
    std::string certNames{};    // NameMismatch: the names the server's certificate holds
};

}  // namespace wren
