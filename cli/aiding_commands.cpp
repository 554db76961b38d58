#include "cli/aiding_commands.h"

#include <string>

#include "aiding/ftp_settings.h"
#include "app/dialog.h"
#include "cli/console_view.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

std::string ServerName(const CReceiver& r) {
    const unsigned port = static_cast<uint32_t>(r.ftpPort) & 0xFFFFu;
    return "FTP server " + r.ftpHost + " port " +
           std::to_string(port == 0 ? kDefaultFtpPort : port);
}

std::string IniPlaces() {
    return std::string(kFtpIniName) + " in the current directory (or HOST and PASSWORD in " +
           (SystemDir() / kFtpIniName).string() + ")";
}

int Fail(ConsoleView& view, const std::string& what, const std::string& why) {
    view.Error("wren-cli: " + what + ": " + why);
    return kExitFailed;
}

}  // namespace

std::string ExplainAgpsCode(int code, const CReceiver& r) {
    switch (code) {
        case kEphDownloadStart:
            if (r.ftpHost.empty()) return "no FTP server is set: give HOST in " + IniPlaces() + ".";
            return "could not connect to the " + ServerName(r) + ". Check HOST, PORT, USER and " +
                   "PASSWORD in " + IniPlaces() + ", and that the server is reachable.";
        case kEphTimeout:
            return "the " + ServerName(r) + " stopped answering during the download; try again.";
        case kFtpUnavailable:
            return "the " + ServerName(r) + " refused ephemeris//" + r.ephemerisFile +
                   ". Check EPHEMERIS in " + kFtpIniName + " and the server's ephemeris folder.";
        case kEphNotWritable:
            return "cannot write " + r.ephemerisFile +
                   " in the current directory; check that it and the directory are writable.";
        case kEphMissing:
            return "no usable ephemeris file " + r.ephemerisFile +
                   " (EPHEMERIS must be a plain file name, and the file must cover the current "
                   "time).";
        case kSetEphemerisFail:
            return "the receiver did not take the ephemeris. Check the connection and run it "
                   "again.";
        case kTargetNack:
            return "the receiver refused the request (NACK).";
        case kTargetTimeout:
            return "the receiver did not answer. Check the port and the rate.";
        default:
            return "the task did not complete.";
    }
}

AidingCommands AddAidingCommands(CLI::App& app) {
    AidingCommands c;
    c.agps = app.add_subcommand(
        "agps", "fetch the ephemeris file named in FTP.ini by FTP and upload it to the receiver");
    c.status = app.add_subcommand("status", "show how many days of aiding data the receiver holds");
    c.romAgps = app.add_subcommand(
        "rom-agps", "send the PC time and the current ephemeris set (downloaded when stale)");
    return c;
}

int RunAidingCommand(const AidingCommands& commands, CwrenDlg& dlg, ConsoleView& view) {
    const CReceiver& receiver = dlg.Receiver();
    if (commands.status->parsed()) {
        dlg.OnStatusClicked();
        dlg.WaitForTask();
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
    if (dlg.LastAgpsCode() == kSetEphemerisDone) return kExitOk;
    return Fail(view, rom ? "ROM aiding failed" : "AGPS update failed",
                ExplainAgpsCode(dlg.LastAgpsCode(), receiver));
}

}  // namespace wren
