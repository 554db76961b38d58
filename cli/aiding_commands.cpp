/*
 * Runs an aiding command by pressing the dialog's matching button in code, waiting for the task to
 * end and reading what it left behind. The dialog holds the last AGPS code and its receiver holds
 * the recorded cause. A failure joins the two into one line: the code selects the sentence, and
 * the cause, when there is one, replaces its general wording. The explanation is also used by the
 * auto command, so it names neither the program nor the command. Separately, the FTP settings
 * files that could not be read are turned into notes.
 */
#include "cli/aiding_commands.h"

#include <string>

#include "aiding/ftp_settings.h"
#include "app/agps_text.h"
#include "app/dialog.h"
#include "cli/console_view.h"
#include "cli/messages.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Empty when the receiver has no port, so the cause text can be asked for without a connection.
std::string PortNameOf(const CReceiver& r) {
    const CSerialPort* port = r.Port();
    return port ? PortName(port->PortNumber(), port->DevicePath()) : std::string();
}

// The cause in words, as the sentence's start, or fallback when there is none.
std::string Cause(const CReceiver& r, const std::string& fallback) {
    // The result carries no closing full stop; the callers add it along with their advice.
    const std::string text = AgpsCauseText(r, PortNameOf(r));
    return text.empty() ? fallback : text;
}

// Advice for kEphMissing, appended after the cause's full stop, hence the leading space in each
// text. A fault without advice adds nothing, so with no cause either the message is just "no
// usable ephemeris file."
std::string MissingAdvice(const CReceiver& r) {
    const AgpsCause& c = r.LastAgpsCause();
    switch (c.fault) {
        case AgpsFault::NameNotPlain:
        case AgpsFault::NameOwnFile:
            return " Give EPHEMERIS in " + std::string(kFtpIniName) +
                   " a plain name of its own, such as " + kDefaultEphemerisFile + ".";
        case AgpsFault::NotEphemeris:
            // The same fault needs different advice by stage: a bad file that was just downloaded
            // has to be put right on the server, while one already on disk can be deleted so that
            // rom-agps fetches another.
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

int Fail(ConsoleView& view, const std::string& what, const std::string& why) {
    view.Error("wren-cli: " + what + ": " + why);
    return kExitFailed;
}

// Builds the line for a run ended by a signal, from three independent facts: whether the stop fell
// in the download, which command ran, and whether a new file had arrived. A stop after the
// download but before the upload therefore says that nothing was sent and that the new file is
// kept.
std::string Stopped(int sig, CwrenDlg& dlg, bool rom) {
    const CReceiver& r = dlg.Receiver();
    // The last code is still kEphDownloaded when the file arrived and no later step replaced it.
    const bool downloaded = dlg.LastAgpsCode() == kEphDownloaded;
    return "stopped by " + SignalName(sig) +
           (r.LastAgpsCause().fault == AgpsFault::Stopped ? " during the download" : "") +
           (rom ? "; neither the time nor the ephemeris was sent to the receiver"
                : "; no ephemeris was sent to the receiver, which is at " +
                      std::to_string(dlg.Port().BaudRate()) + " baud as before") +
           (downloaded ? "; the new " + ShownSetting(r.ephemerisFile) + " is kept."
                       : "; " + ShownSetting(r.ephemerisFile) + " is as it was.");
}

}  // namespace

// Each text starts in lower case, to follow a "what failed: " prefix, and ends with a full stop.
// Codes without a case get the general sentence at the end.
std::string ExplainAgpsCode(int code, const CReceiver& r) {
    const AgpsFault fault = r.LastAgpsCause().fault;
    switch (code) {
        case kEphDownloadStart:  // the connection failed
            // Tested first, as without a host there is no server to name or connection to check.
            if (r.ftpHost.empty()) return NoFtpServerText(r);
            return "could not connect to the " + FtpServerName(r) + ": " + Cause(r, "no answer") +
                   ". " + FtpConnectCheck();
        case kEphTimeout:
            return "the " + FtpServerName(r) + " timed out: " + Cause(r, "no data") +
                   ". Try again.";
        case kFtpUnavailable:
            return Cause(r, "the " + FtpServerName(r) + " refused the file") +
                   ". Check EPHEMERIS in " + kFtpIniName + " and the server's ephemeris folder.";
        case kEphNotWritable:
            // A failed write points to the directory's permissions or space; with other faults the
            // name itself is the obstacle, so the advice is to free it or choose another.
            return Cause(r, "cannot write " + r.ephemerisFile) +
                   (fault == AgpsFault::WriteFailed
                        ? ". Check that the directory is writable and has room."
                        : ". Move it away, or give EPHEMERIS another name.");
        case kEphMissing:
            return Cause(r, "no usable ephemeris file") + "." + MissingAdvice(r);
        case kSetEphemerisFail:
            return Cause(r, "the receiver did not take the ephemeris") +
                   ". Check the connection and run it again.";
        case kTargetNack:
            return "the receiver refused the request (NACK).";
        case kTargetTimeout:
            return Cause(r, "the receiver did not answer") + ". Check the port and the rate.";
        default:
            return "the task did not complete.";
    }
}

// An empty problem text means there is nothing to report for that file. The two are judged
// separately, so there can be zero, one or two notes, the current directory's first.
std::vector<std::string> FtpSettingsNotes(const CReceiver& r) {
    std::vector<std::string> notes;
    const FtpSettingsFiles& files = r.FtpSettingsRead();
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

// The app owns the subcommands; the returned pointers are valid only as long as it lives.
AidingCommands AddAidingCommands(CLI::App& app) {
    AidingCommands c;
    c.agps = app.add_subcommand(
        "agps", "fetch the ephemeris file named in FTP.ini by FTP and upload it to the receiver");
    c.status = app.add_subcommand("status", "show how many days of aiding data the receiver holds");
    c.romAgps = app.add_subcommand(
        "rom-agps", "send the PC time and the current ephemeris set (downloaded when stale)");
    return c;
}

// Expects one of the three commands to have been parsed: whatever is neither status nor rom-agps
// runs as agps. Results are read only after WaitForTask, since until then the task may still
// change them.
int RunAidingCommand(const AidingCommands& commands, CwrenDlg& dlg, ConsoleView& view,
                     const std::atomic<int>& stopSignal) {
    const CReceiver& receiver = dlg.Receiver();
    if (commands.status->parsed()) {
        dlg.OnStatusClicked();
        dlg.WaitForTask();
        // Success is judged by the days having been shown, not by a code; the code serves only to
        // explain a failure.
        if (dlg.AgpsStatusShown()) return kExitOk;
        return Fail(view, "status query failed", ExplainAgpsCode(dlg.LastAgpsCode(), receiver));
    }
    const bool rom = commands.romAgps->parsed();
    if (rom) {
        dlg.OnRomAgpsClicked();
    } else {
        dlg.OnAgpsClicked();
    }
    dlg.WaitForTask();
    // A stop granted once the ephemeris was sent changed nothing.
    if (dlg.LastAgpsCode() == kSetEphemerisDone) return kExitOk;
    // Comes after the success test, so a late signal does not turn a finished upload into a
    // failure, and before the general failure, so an interrupted run is reported as stopped rather
    // than blamed on the server or receiver.
    if (const int sig = stopSignal.load()) {
        view.Error("wren-cli: " + Stopped(sig, dlg, rom));
        return kExitFailed;
    }
    return Fail(view, rom ? "ROM aiding failed" : "AGPS update failed",
                ExplainAgpsCode(dlg.LastAgpsCode(), receiver));
}

}  // namespace wren
