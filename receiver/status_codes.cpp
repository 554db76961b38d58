#include "receiver/status_codes.h"

namespace wren {

namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kFirmwareTexts[] = {
    {kStartFirmware, "Start Download Firmware..."},
    {kFirmwareDone, "Download Firmware Successful..."},
    {kStartSrec, "Start Download Firmware SREC..."},
    {kSrecDone, "Download SREC Successful..."},
    {kFirmwareRunning, "Downloading Firmware ..."},
    {kFirmwareFail, "Downloading Firmware Fail..."},
    {kPromNotFound, "prom.bin not found..."},
    {kStartPreLoader, "Start Download pre-Loader..."},
    {kPreLoaderDone, "Downloading pre-Loader Successful..."},
    {kPreLoaderFail, "Downloading pre-Loader Fail..."},
};

constexpr CodeText kAgpsTexts[] = {
    {kTargetNack, "Target NACK..."},
    {kTargetTimeout, "Target Timeout..."},
    {kEphDownloadStart, "Downloading Eph.dat Start..."},
    {kFtpConnected, "Connect to FTP Server Successful..."},
    {kEphDownloading, "Downloading Eph.dat from FTP Server..."},
    {kEphTimeout, "Downloading Eph.dat TimeOut..."},
    {kFtpUnavailable, "FTP Server not available..."},
    {kEphMissing, "Eph.dat not exist..."},
    {kEphDownloaded, "Eph.dat Download Successful..."},
    {kSetEphemeris, "Set Ephemeris to Target..."},
    {kSetEphemerisDone, "Set Ephemeris Successful..."},
    {kSetEphemerisFail, "Set Ephemeris Fail..."},
};

template <int N>
const char* Lookup(const CodeText (&table)[N], int code) {
    for (const auto& e : table) {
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
