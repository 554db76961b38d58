/*
 * Runs the aiding tasks on the session's dialog and turns their last status code into an exit code
 * and an error text. Each action starts its task as a button click would, then waits for it,
 * because the codes and causes read afterwards belong to the finished task. Success is tested
 * before a stop signal, and a plain failure comes last. The texts combine the code with the cause
 * the receiver recorded beside it, so the same code can lead to different advice.
 */
#include "session/aiding_actions.h"

#include <string>

#include "aiding/ftp_settings.h"
#include "app/agps_text.h"
#include "app/dialog.h"
#include "receiver/alive_check.h"
#include "receiver/status_codes.h"
#include "session/alive.h"
#include "session/messages.h"
#include "session/task.h"
#include "session/view.h"

namespace wren {

namespace {

std::string PortNameOf(const CReceiver& r) {
    const CSerialPort* port = r.Port();
    return port ? PortName(port->PortNumber(), port->DevicePath()) : std::string();
}

// Each advice starts with a space because the caller appends it after a full stop. A fault without
// advice yields an empty string, which leaves the sentence before it complete.
std::string MissingAdvice(const CReceiver& r) {
    const AgpsCause& c = r.LastAgpsCause();
    switch (c.fault) {
        case AgpsFault::NameNotPlain:
        case AgpsFault::NameOwnFile:
            return " Give EPHEMERIS in " + std::string(kFtpIniName) +
                   " a plain name of its own, such as " + kDefaultEphemerisFile + ".";
        case AgpsFault::NotEphemeris:
            if (c.stage == AgpsStage::Download) return " Check the file on the server.";
            return " Delete it, and rom-agps downloads a new one.";
        case AgpsFault::LocalFile:
            return " rom-agps downloads a new one when there is none.";
        case AgpsFault::Dropped:
            return " Try again.";
        default:
            return {};
    }
}

int Fail(View& view, const std::string& what, const std::string& why) {
    view.Error("wren-cli: " + what + ": " + why);
    return kExitFailed;
}

// Built from three independent facts: whether the stop hit the download, which command ran, and
// whether the last code says a new file arrived. With rom false, a stop during the download at
// 9600 baud gives "during the download; no ephemeris was sent to the receiver, which is at 9600
// baud as before", and the file "is as it was".
std::string Stopped(int sig, CwrenDlg& dlg, bool rom) {
    const CReceiver& r = dlg.Receiver();
    const bool downloaded = dlg.LastAgpsCode() == kEphDownloaded;
    return "stopped by " + SignalName(sig) +
           (r.LastAgpsCause().fault == AgpsFault::Stopped ? " during the download" : "") +
           (rom ? "; neither the time nor the ephemeris was sent to the receiver"
                : "; no ephemeris was sent to the receiver, which is at " +
                      std::to_string(dlg.Port().BaudRate()) + " baud as before") +
           (downloaded ? "; the new " + ShownSetting(r.ephemerisFile) + " is kept."
                       : "; " + ShownSetting(r.ephemerisFile) + " is as it was.");
}

Outcome QueryStatus(Session& s) {
    s.dlg.OnStatusClicked();
    s.dlg.WaitForTask();
    // Success is what the dialog shows, not a particular code; the code only serves to explain a
    // failure.
    if (s.dlg.AgpsStatusShown()) return {};
    return {Fail(s.view, "status query failed",
                 ExplainAgpsCode(s.dlg.LastAgpsCode(), s.dlg.Receiver())),
            0};
}

// agps, or rom-agps (rom). A stop granted during the download ends the run as that signal.
Outcome UpdateEphemeris(Session& s, bool rom) {
    CwrenDlg& dlg = s.dlg;
    if (rom) {
        dlg.OnRomAgpsClicked();
    } else {
        dlg.OnAgpsClicked();
    }
    dlg.WaitForTask();
    // A stop granted once the ephemeris was sent changed nothing.
    if (dlg.LastAgpsCode() == kSetEphemerisDone) {
        const FixStart since = rom ? FixStart::RomAiding : FixStart::EphemerisUpload;
        // The upload itself succeeded here, so a failure can come only from the check that the
        // receiver speaks again, and it carries no signal.
        if (!CheckAlive(s, kAliveAfterAiding, FixStartText(since))) return {kExitFailed, 0};
        return {};
    }
    if (const int sig = s.stopSignal.load()) {
        s.view.Error("wren-cli: " + Stopped(sig, dlg, rom));
        return {kExitFailed, sig};
    }
    // The signal is loaded a second time, so one that arrives after the test above still reaches
    // the outcome, although the text then explains the failure code.
    return {Fail(s.view, rom ? "ROM aiding failed" : "AGPS update failed",
                 ExplainAgpsCode(dlg.LastAgpsCode(), dlg.Receiver())),
            s.stopSignal.load()};
}

}  // namespace

std::string ExplainAgpsCode(int code, const CReceiver& r) {
    const std::string why = AgpsFailureClause(code, r, PortNameOf(r));
    const AgpsFault fault = r.LastAgpsCause().fault;
    // A TLS setting fault ends the text before the switch, whatever the code, so no advice about
    // servers or cables follows it.
    if (TlsSettingFault(r)) return why + ".";
    // The clause, then what to do about it.
    switch (code) {
        case kEphDownloadStart:  // the connection failed
            if (r.LastAgpsCause().tls != TlsFault::None) return why + ".";
            // Without a host there is no connection to describe, so this text replaces the clause
            // instead of extending it.
            if (r.ftpHost.empty()) return NoFtpServerText(r);
            return why + ". " + FtpConnectCheck();
        case kEphTimeout:
            return why + ". Try again.";
        case kFtpUnavailable:
            return why + ". Check EPHEMERIS in " + kFtpIniName +
                   " and the server's ephemeris folder.";
        case kEphNotWritable:
            return why + (fault == AgpsFault::WriteFailed
                              ? ". Check that the directory is writable and has room."
                              : ". Move it away, or give EPHEMERIS another name.");
        case kEphMissing:
            return why + "." + MissingAdvice(r);
        case kSetEphemerisFail:
            return why + (fault == AgpsFault::Gone ? ". Plug it in again and run it again."
                                                   : ". Check the connection and run it again.");
        case kTargetNack:  // the window leads with "Target NACK..."; here the word follows
            // Keeps the word NACK in the message without doubling it: it is appended only when the
            // clause lacks it.
            return why.find("NACK") == std::string::npos ? why + " (NACK)." : why + ".";
        case kTargetTimeout:
            return why + ". Check the port and the rate.";
        default:
            return why + ".";
    }
}

std::vector<std::string> FtpSettingsNotes(const CReceiver& r) {
    std::vector<std::string> notes;
    const FtpSettingsFiles& files = r.FtpSettingsRead();
    // An empty problem text means there is nothing to report. The two files are judged separately,
    // so the result holds zero, one or two notes, the local one first.
    const std::string local = IniFileProblem(files.local);
    if (!local.empty()) {
        notes.push_back("wren-cli: " + std::string(kFtpIniName) + " in the current directory " +
                        local + "; it is not read, and the defaults are used.");
    }
    const std::string system = IniFileProblem(files.system);
    if (!system.empty()) {
        notes.push_back("wren-cli: " + SystemFtpIni() + " " + system +
                        "; it is not read, so there is no default FTP server or password.");
    }
    return notes;
}

Outcome AgpsAction(Session& s) {
    return UpdateEphemeris(s, false);
}

Outcome RomAgpsAction(Session& s) {
    return UpdateEphemeris(s, true);
}

Outcome StatusAction(Session& s) {
    return QueryStatus(s);
}

}  // namespace wren
