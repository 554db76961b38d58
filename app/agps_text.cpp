/*
 * Turns the cause of the last AGPS or FTP failure, and the state of the FTP settings files, into
 * English for the user. AgpsFailureText frames the sentence by status code, AgpsFailureClause
 * chooses the clause, and AgpsCauseText words the recorded fault, passing TLS faults on to
 * TlsFaultText. The clauses start in lower case and carry no full stop, so they can be joined;
 * Sentence and WithStop finish them. Nothing is stored here: the texts are built from the
 * receiver's present cause and settings, so they must be asked for before another run replaces
 * these.
 */
#include "app/agps_text.h"

#include <cstring>
#include <filesystem>

#include "aiding/ephemeris.h"
#include "aiding/ini.h"
#include "app/dialog.h"
#include "app/file_text.h"
#include "receiver/status_codes.h"
#include "receiver_ops/receiver.h"
#include "serial/com_ports.h"

namespace wren {

namespace {

// The quotes go around the shown form of the name, so masking, shortening and replaced control
// characters apply here too.
std::string Quoted(const std::string& name) {
    return "\"" + ShownSetting(name) + "\"";
}

// Error 0 is caught first, since strerror would word it as a success in the middle of a failure
// message.
std::string Errno(int error) {
    return error != 0 ? std::string(std::strerror(error)) : std::string("unknown error");
}

// A missing file is worded here, because the text has to name the folder that was searched. Other
// states go to FileVerdict, whose answer is a predicate that follows the name; when it has none,
// "cannot be used" keeps the sentence whole.
std::string LocalFileText(const AgpsCause& c, const std::string& name) {
    if (c.file == FileCheck::Missing) return "there is no " + name + " in " + WorkingFolder();
    const std::string verdict = FileVerdict(c.file, c.error, {},
                                            "is larger than an ephemeris file can be (at most " +
                                                std::to_string(kMaxEphemerisFileBytes) + " bytes)");
    return name + " " + (verdict.empty() ? "cannot be used" : verdict);
}

// Gives a clause about "it", to follow a colon after the file has been named. The size is quoted
// only for ShortFile, where it is compared with the length of one record.
std::string ContentText(const AgpsCause& c) {
    const std::string size = std::to_string(c.size) + " bytes";
    switch (c.content) {
        case EphemerisFault::Empty:
            return "it is empty";
        case EphemerisFault::ShortFile:
            return "its " + size + " are less than one record of " +
                   std::to_string(kEphemerisRecordBytes) + " bytes";
        case EphemerisFault::NoRecords:
            return "its first byte, the records per set, is 0";
        case EphemerisFault::TooLarge:
            return "it is larger than an ephemeris file can be (over " +
                   std::to_string(kMaxEphemerisFileBytes) + " bytes)";
        case EphemerisFault::Ahead:
            return "it is dated more than 2 hours ahead of the PC clock (check the clock)";
        case EphemerisFault::BeyondFile:
            return "it holds no set for the current time (it ends too soon)";
        case EphemerisFault::None:
            break;
    }
    return "it cannot be used";
}

// Gives a noun phrase that fits after "did not answer", "refused" and "during" alike. The index
// counts from 1, as SendBlocks numbers its blocks and SendRomAgpsEphemeris its satellites; the
// stages without an index leave it out.
std::string StageText(const AgpsCause& c) {
    switch (c.stage) {
        case AgpsStage::Header:
            return "the ephemeris header";
        case AgpsStage::Block:
            return "block " + std::to_string(c.index) + " of the ephemeris";
        case AgpsStage::End:
            return "the end of the ephemeris (\"END\")";
        case AgpsStage::StatusQuery:
            return "the status query";
        case AgpsStage::Record:
            return "the record of satellite " + std::to_string(c.index);
        case AgpsStage::Download:
        case AgpsStage::None:
            break;
    }
    return "the request";
}

// text as a sentence of its own: its first letter upper case.
std::string Sentence(std::string text) {
    // Lower and upper case lie 32 apart in ASCII: 'n' (110) becomes 'N' (78). A text that starts
    // with a quote, a digit or a capital stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

// Some clauses may already end in a full stop, for instance one that closes with a server's reply;
// those get no second one.
std::string WithStop(const std::string& text) {
    return !text.empty() && text.back() == '.' ? text : text + ".";
}

// Why CAFILE could not be opened, as the checked open found it.
std::string CaFileProblem(const AgpsCause& c) {
    if (c.file == FileCheck::Missing) return "there is no such file";
    const std::string verdict =
        FileVerdict(c.file, c.error, {}, "is too large for a certificate file");
    // The verdict is a predicate without a subject, so "it" is put in front; an empty verdict
    // still gives a full clause.
    return "it " + (verdict.empty() ? "cannot be opened" : verdict);
}

// The status codes whose text already says how an operation failed.
bool FailureCode(int code) {
    switch (code) {
        case kTargetNack:
        case kTargetTimeout:
        case kEphTimeout:
        case kFtpUnavailable:
        case kEphMissing:
        case kSetEphemerisFail:
            return true;
        default:
            return false;
    }
}

// A port name given by the caller wins; without one, the name is made from the port number kept in
// the cause.
std::string PortOf(const AgpsCause& c, const std::string& portName) {
    return portName.empty() ? ComName(c.port) : portName;
}

// The rate comes from the cause, not from the port as it is now: UpdateEphemerisAtAgpsRate may
// have set the port back to the user's rate by the time the text is built.
std::string ReceiverAt(const AgpsCause& c, const std::string& portName) {
    return "the receiver on " + PortOf(c, portName) + " at " + std::to_string(c.baud) + " baud";
}

}  // namespace

// Makes a setting fit to show: user info masked, length limited, control characters replaced. The
// masking comes before the cut so that it sees the whole value.
std::string ShownSetting(const std::string& value) {
    const std::string masked = MaskUserInfo(value);
    std::string text;
    for (char c : masked.substr(0, kMaxShownChars)) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and turn into '?'. With it, only the control characters and DEL are
        // replaced, so a line break in a setting cannot split the message.
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    if (masked.size() > kMaxShownChars) {
        text += "... (" + std::to_string(value.size()) + " characters)";
    }
    return text;
}

// The port shown is the one FtpControlPort derives from the setting, not the setting's own text.
std::string FtpServerName(const CReceiver& receiver) {
    return "FTP server " + ShownSetting(receiver.ftpHost) + " port " +
           std::to_string(FtpControlPort(receiver.ftpPort));
}

std::string SystemFtpIni() {
    return (SystemDir() / kFtpIniName).string();
}

std::string FtpIniPlaces() {
    return std::string(kFtpIniName) + " in the current directory (or HOST and PASSWORD in " +
           SystemFtpIni() + ")";
}

// HOST may come from either file, so a system file that is there but cannot be read may be the
// reason it is lacking, and the text then names that problem. IniFileProblem is empty for a
// missing or empty system file, and the plain advice follows.
std::string NoFtpServerText(const CReceiver& receiver) {
    const std::string problem = IniFileProblem(receiver.FtpSettingsRead().system);
    if (!problem.empty()) {
        return "no FTP server is set: HOST is not in " + std::string(kFtpIniName) +
               " in the current directory, and " + SystemFtpIni() + ", which holds the default, " +
               problem + ".";
    }
    return "no FTP server is set: give HOST in " + FtpIniPlaces() + ".";
}

std::string FtpConnectCheck() {
    return "Check HOST, PORT, USER and PASSWORD in " + FtpIniPlaces() +
           ", and that the server is reachable.";
}

// Tells which files the settings came from, in two parts: first the local file, then the system
// one. With no local file and a system file that was read, the text is "There is no" and the local
// place, then "; HOST and PASSWORD came from" and the system path.
std::string FtpSettingsSource(const CReceiver& receiver) {
    const FtpSettingsFiles& files = receiver.FtpSettingsRead();
    const std::string here = std::string(kFtpIniName) + " in " + WorkingFolder();
    // Both files missing is settled here, so the parts below can assume that at least one was
    // found.
    if (files.local.check == FileCheck::Missing && files.system.check == FileCheck::Missing) {
        return "wren found no " + std::string(kFtpIniName) + ": it looked in " + WorkingFolder() +
               " and in " + SystemDir().string() + ".";
    }
    std::string text;
    if (files.local.Read()) {
        text = "The settings were read from " + here;
    } else if (files.local.check == FileCheck::Missing) {
        text = "There is no " + here;
    } else {
        text = here + " " + IniFileProblem(files.local) + ", so it was not read";
    }
    if (files.system.Read()) {
        // The wording depends on the local file: if it was read, the system file only supplies
        // defaults for two keys; if not, it is the source of both.
        text += (files.local.Read() ? ", the defaults for HOST and PASSWORD from "
                                    : "; HOST and PASSWORD came from ") +
                SystemFtpIni();
    } else if (files.system.check != FileCheck::Missing) {
        text += "; " + SystemFtpIni() + " " + IniFileProblem(files.system);
    } else if (!files.local.Read()) {
        text += ", and no " + SystemFtpIni();
    }
    return text + ".";
}

// Full sentences, tried from the most exact reason to the most general: a faulty TLS setting,
// another TLS fault, no HOST, then a plain failure to connect. Only the last adds the advice to
// check the settings, as the others already name what is wrong.
std::string FtpConnectFailureText(const CReceiver& receiver) {
    if (TlsSettingFault(receiver)) {
        return Sentence(TlsFaultText(receiver)) + ". " + FtpSettingsSource(receiver);
    }
    if (receiver.LastAgpsCause().tls != TlsFault::None) {
        return "Could not connect to the " + FtpServerName(receiver) +
               " over TLS: " + TlsFaultText(receiver) + ". " + FtpSettingsSource(receiver);
    }
    if (receiver.ftpHost.empty()) {
        return Sentence(NoFtpServerText(receiver)) + " " + FtpSettingsSource(receiver);
    }
    return "Could not connect to the " + FtpServerName(receiver) + " as user " +
           ShownSetting(receiver.ftpUser) + ". " + FtpSettingsSource(receiver) + " " +
           FtpConnectCheck();
}

// An empty result means there is nothing to complain of. Missing and empty files both count as
// that, so a caller that has to mention a missing file words it itself.
std::string IniFileProblem(const IniFileState& state) {
    if (state.check == FileCheck::Empty || state.check == FileCheck::Missing) return {};
    return FileVerdict(state.check, state.error, {},
                       "is larger than " + std::to_string(kMaxIniBytes / 1024) +
                           " KiB, too large for a settings file");
}

// These two faults lie in the TLS settings or the CA certificates, not in the server's answer.
// Callers test for them first, because their text stands alone and must not follow "could not
// connect to".
bool TlsSettingFault(const CReceiver& receiver) {
    const TlsFault tls = receiver.LastAgpsCause().tls;
    return tls == TlsFault::BadSetting || tls == TlsFault::CaFile;
}

// Gives a clause without a full stop, or an empty text when the cause holds no TLS fault. Most
// cases name both the fault and the setting to change, so the text depends on the settings as well
// as on the cause.
std::string TlsFaultText(const CReceiver& receiver) {
    const AgpsCause& c = receiver.LastAgpsCause();
    const std::string here = std::string(" in ") + kFtpIniName;
    const std::string caFile = "CAFILE " + Quoted(receiver.ftpCaFile);
    switch (c.tls) {
        case TlsFault::None:
            break;
        case TlsFault::BadSetting: {
            const FtpSettingsFiles& files = receiver.FtpSettingsRead();
            return "TLS = " + Quoted(files.badTls) + " in " + ShownSetting(files.badTlsFile) +
                   " is neither yes nor no, so nothing was sent to the server; give TLS = yes "
                   "for FTP over TLS, or TLS = no for plain FTP";
        }
        case TlsFault::CaFile:
            // An empty CAFILE stands for the system's certificates, so the advice is to set one
            // rather than to correct it.
            if (receiver.ftpCaFile.empty()) {
                return "the system's CA certificates could not be loaded; give the CA "
                       "certificate of the server as CAFILE" +
                       here;
            }
            // The file itself opened well, so the fault is in its content; the case after this one
            // covers a file that could not be opened.
            if (c.file == FileCheck::Usable) {
                return caFile + here +
                       " holds no CA certificate the FTP client can load; give a CA "
                       "certificate in PEM form";
            }
            return caFile + here + " cannot be used: " + CaFileProblem(c) +
                   "; give the path of the CA certificate that issued the server's";
        case TlsFault::NotOffered:
            return "the server does not offer TLS" +
                   (c.reply.empty() ? std::string() : " (it answered \"" + c.reply + "\")") +
                   ", so the login was not sent; TLS = yes" + here +
                   " needs a server that speaks FTP over TLS (set TLS = no only for a server "
                   "that speaks plain FTP)";
        case TlsFault::Untrusted:
            return "the server's certificate is not trusted (" + c.verifyError +
                   "); it was issued by " +
                   (c.issuer.empty() ? std::string("an unknown issuer") : c.issuer) +
                   (receiver.ftpCaFile.empty()
                        ? ", which the system's CA certificates do not hold; give its CA "
                          "certificate as CAFILE" +
                              here
                        : ", and " + caFile + here +
                              " does not hold it; give as CAFILE the certificate of the CA that "
                              "issued it");
        case TlsFault::NameMismatch:
            return "the server's certificate does not name HOST " + ShownSetting(receiver.ftpHost) +
                   (c.certNames.empty() ? std::string() : " (it is for " + c.certNames + ")") +
                   "; give as HOST" + here + " a name the certificate holds";
        case TlsFault::Handshake:
            return "the TLS handshake with the server failed (" + ShownSetting(c.detail) + ")";
        case TlsFault::ReuseRefused:
            return "the server closed the TLS data connection before sending the file, as a "
                   "server does that refuses a data connection for not reusing the TLS session "
                   "of the login" +
                   (c.reply.empty() ? std::string() : " (its last reply: \"" + c.reply + "\")") +
                   "; ask its operator whether it requires that reuse, and whether its TLS "
                   "sessions can be resumed";
    }
    return {};
}

// Empty when neither file exposes the password; otherwise one warning per file, joined by a space.
// The advice differs because the local file can belong to one user alone (600), while the system
// file must stay readable to the group of wren's users (640).
std::string SecretFileWarning(const CReceiver& receiver) {
    const FtpSettingsFiles& files = receiver.FtpSettingsRead();
    std::string text;
    if (PasswordExposed(files.local, false)) {
        std::error_code ec;
        // The overload with an error code does not throw; if the folder cannot be found out, it
        // returns an empty path and the warning names the bare file name.
        const std::string path = (std::filesystem::current_path(ec) / kFtpIniName).string();
        text = "Warning: " + path +
               " holds the FTP password and other users can read it; run chmod 600 " + path + ".";
    }
    if (PasswordExposed(files.system, true)) {
        const std::string path = SystemFtpIni();
        text += std::string(text.empty() ? "" : " ") + "Warning: " + path +
                " holds the FTP password and every user can read it; run chmod 640 " + path +
                " and give it the group of wren's users (chgrp GROUP " + path + ").";
    }
    return text;
}

// Words the recorded fault as a clause without a full stop. Empty means that no fault is recorded,
// and AgpsFailureClause then uses its own fallback.
std::string AgpsCauseText(const CReceiver& receiver, const std::string& portName) {
    const AgpsCause& c = receiver.LastAgpsCause();
    const std::string name = Quoted(receiver.ephemerisFile);
    // Built from the shown form of the name, so this path is for messages only and may differ from
    // the one asked of the server.
    const std::string remote = RemoteEphemerisPath(ShownSetting(receiver.ephemerisFile));
    switch (c.fault) {
        case AgpsFault::None:
            return {};
        case AgpsFault::NameNotPlain:
            return "EPHEMERIS " + name +
                   " is not a plain file name in the current directory (no /, \\ or .., at most " +
                   std::to_string(kMaxEphemerisName) + " bytes)";
        case AgpsFault::NameOwnFile:
            return std::string("EPHEMERIS ") + name + " names " + c.ownFile +
                   ", a file wren itself reads; nothing was written or deleted";
        case AgpsFault::LocalFile:
            return LocalFileText(c, name);
        case AgpsFault::NotEphemeris:
            // One fault covers two files: with the Download stage it is the one the server sent,
            // and the local file was left alone; otherwise it is the local file, as in
            // SendRomAgpsEphemeris, which sets no stage.
            if (c.stage == AgpsStage::Download) {
                return "the file the server sent (" + remote +
                       ") is not an ephemeris file: " + ContentText(c) + "; the local " + name +
                       " is untouched";
            }
            return name + " is not a usable ephemeris file: " + ContentText(c);
        case AgpsFault::ConnectFailed:
            // A TLS fault says more than the general text, so it goes first here, as it does for
            // ServerRefused and Dropped.
            if (c.tls != TlsFault::None) return TlsFaultText(receiver);
            return ShownSetting(c.detail) +
                   (c.reply.empty() ? std::string() : "; the server said \"" + c.reply + "\"");
        case AgpsFault::ServerRefused:
            if (c.tls != TlsFault::None) return TlsFaultText(receiver);
            return "the server refused " + remote + ": \"" + c.reply + "\"";
        case AgpsFault::TimedOut:
            // A limit above 0 marks a download that ran too long as a whole; 0 marks one in which
            // the server fell silent.
            if (c.wholeLimit > 0) {
                return "the download took longer than its limit of " +
                       std::to_string(c.wholeLimit) + " s";
            }
            return "the server stopped sending (" + c.detail + ")";
        case AgpsFault::Dropped:
            if (c.tls != TlsFault::None) return TlsFaultText(receiver);
            return "the transfer broke off (" + c.detail + ")";
        case AgpsFault::TargetNotFile:
            return name +
                   " in the current directory is not a regular file (a folder, device or "
                   "pipe); it is not replaced";
        case AgpsFault::TargetReadOnly:
            return name + " is marked read-only; it is not replaced";
        case AgpsFault::WriteFailed:
            return "cannot write " + name + " in " + WorkingFolder() + " (" + Errno(c.error) + ")";
        case AgpsFault::Stopped:
            return "the download was stopped; the local " + name + " is untouched";
        case AgpsFault::PortNotOpen:
            return "the port is not open";
        case AgpsFault::NoReply:
            // For block 3 at 115200 baud on a port named COM5 this reads "the receiver on COM5 at
            // 115200 baud did not answer block 3 of the ephemeris".
            return ReceiverAt(c, portName) + " did not answer " + StageText(c);
        case AgpsFault::ErrorReply:
            return ReceiverAt(c, portName) + " refused " + StageText(c);
        case AgpsFault::Gone:
            return DeviceGoneText(PortOf(c, portName)) + " during " + StageText(c);
        case AgpsFault::AckedNoReply:
            return ReceiverAt(c, portName) +
                   " acknowledged the status query but did not send its status within " +
                   std::to_string(kAgpsStatusReplyMs / 1000) + " s";
        case AgpsFault::RecordRefused:
            return ReceiverAt(c, portName) +
                   (c.result == Nack ? " refused (NACK) " : " did not acknowledge ") +
                   StageText(c) + " in " + std::to_string(kMaxRecordSends) + " tries";
    }
    return {};
}

// Chooses the clause by status code and fills it with the recorded cause. Where the cause has no
// text, a fallback made for that code is used, so the clause is never empty on those paths.
std::string AgpsFailureClause(int code, const CReceiver& receiver, const std::string& portName) {
    const AgpsCause& c = receiver.LastAgpsCause();
    const std::string cause = AgpsCauseText(receiver, portName);
    const auto causeOr = [&](const std::string& fallback) {
        return cause.empty() ? fallback : cause;
    };
    // Comes before the connection test, which would otherwise put "could not connect to" in front
    // of a fault in the settings.
    if (TlsSettingFault(receiver)) return cause;
    // The fault is tested as well as the code, so a failed connection reads the same whichever
    // code was raised. A missing HOST comes first, as there would be no server to name.
    if (code == kEphDownloadStart || c.fault == AgpsFault::ConnectFailed) {
        if (receiver.ftpHost.empty()) {
            return "no FTP server is set (no HOST in " + std::string(kFtpIniName) + ")";
        }
        return "could not connect to the " + FtpServerName(receiver) +
               (c.tls != TlsFault::None ? " over TLS: " : ": ") + causeOr("no answer");
    }
    // The timeout text names the server itself, since its cause speaks only of "the server" or
    // "the download". The other causes already name their subject and stand alone.
    switch (code) {
        case kEphTimeout:
            return "the " + FtpServerName(receiver) + " timed out: " + causeOr("no data");
        case kFtpUnavailable:
            return causeOr("the " + FtpServerName(receiver) + " refused the file");
        case kEphNotWritable:
            return causeOr("cannot write " + ShownSetting(receiver.ephemerisFile));
        case kEphMissing:
            return causeOr("no usable ephemeris file");
        case kSetEphemerisFail:
            return causeOr("the receiver did not take the ephemeris");
        case kTargetNack:
            return causeOr("the receiver refused the request (NACK)");
        case kTargetTimeout:
            return causeOr("the receiver did not answer");
        default:
            return causeOr("the task did not complete");
    }
}

// The full message for a finished task, or an empty text when there is nothing to report. Both a
// code and a cause are needed.
std::string AgpsFailureText(int code, const CReceiver& receiver, const std::string& portName) {
    // A cause without a code raised is an earlier run's: this one stopped before it began.
    if (code == 0 || receiver.LastAgpsCause().fault == AgpsFault::None) return {};
    const std::string why = WithStop(AgpsFailureClause(code, receiver, portName));
    // The status text already says what failed, so the reason follows it as it is, in lower case.
    if (FailureCode(code)) return std::string(AgpsStatusText(code)) + " " + why;
    // The download's own codes read as a download under way (512, 513), or have no text (519).
    if (code >= kEphDownloadStart && code <= kEphNotWritable) {
        return "Downloading " + ShownSetting(receiver.ephemerisFile) + " failed: " + why;
    }
    // Codes outside both groups have no lead-in, so the reason becomes the whole message and gets
    // a capital.
    return Sentence(why);
}

}  // namespace wren
