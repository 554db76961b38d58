/*
 * Turns a status code into its status-line text by searching one of two constant tables, one per
 * event. Both public functions share that search and differ only in the table they pass. The texts
 * have static storage, so a caller keeps the pointer without freeing it.
 */
#include "receiver/status_codes.h"

#include "i18n/words.h"

namespace wren {

namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kFirmwareTexts[] = {
    {kStartFirmware, N_("Start Download Firmware...")},
    {kFirmwareDone, N_("Download Firmware Successful...")},
    {kStartSrec, N_("Start Download Firmware SREC...")},
    {kSrecDone, N_("Download SREC Successful...")},
    {kFirmwareRunning, N_("Downloading Firmware ...")},
    {kFirmwareFail, N_("Downloading Firmware Fail...")},
    {kPromNotFound, N_("prom.bin not found...")},
    {kStartPreLoader, N_("Start Download pre-Loader...")},
    {kPreLoaderDone, N_("Downloading pre-Loader Successful...")},
    {kPreLoaderFail, N_("Downloading pre-Loader Fail...")},
};

// kEphNotWritable (519) has no row, so its lookup runs off the end and yields nullptr.
constexpr CodeText kAgpsTexts[] = {
    {kTargetNack, N_("Target NACK...")},
    {kTargetTimeout, N_("Target Timeout...")},
    {kEphDownloadStart, N_("Downloading Eph.dat Start...")},
    {kFtpConnected, N_("Connect to FTP Server Successful...")},
    {kEphDownloading, N_("Downloading Eph.dat from FTP Server...")},
    {kEphTimeout, N_("Downloading Eph.dat TimeOut...")},
    {kFtpUnavailable, N_("FTP Server not available...")},
    {kEphMissing, N_("Eph.dat not exist...")},
    {kEphDownloaded, N_("Eph.dat Download Successful...")},
    {kSetEphemeris, N_("Set Ephemeris to Target...")},
    {kSetEphemerisDone, N_("Set Ephemeris Successful...")},
    {kSetEphemerisFail, N_("Set Ephemeris Fail...")},
};

// N is deduced from the array, so a new row is searched with no count to update.
template <int N>
const char* Lookup(const CodeText (&table)[N], int code) {
    for (const auto& e : table) {
        // The first match wins: a second row with the same code would never be reached.
        if (e.code == code) return e.text;
    }
    return nullptr;
}

}  // namespace

const char* FirmwareStatusText(int code) {
    return Lookup(kFirmwareTexts, code);
}
const char* AgpsStatusText(int code) {
    return Lookup(kAgpsTexts, code);
}

}  // namespace wren
