#pragma once
// The status codes the receiver's long operations raise, each beside the status-line text the
// window shows for it. The firmware loader raises FirmwareStatus through BinaryMsgEvent; the
// aiding operations raise AgpsStatus through AgpsMsgEvent, where 2 and 9 are the exchange's own
// CommandResult values passed on.
namespace wren {

enum FirmwareStatus : int {
    kStartFirmware = 80,    // "Start Download Firmware..."
    kFirmwareDone = 81,     // "Download Firmware Successful..."
    kStartSrec = 82,        // "Start Download Firmware SREC..."
    kSrecDone = 83,         // "Download SREC Successful..."
    kFirmwareRunning = 84,  // "Downloading Firmware ..."
    kFirmwareFail = 85,     // "Downloading Firmware Fail..."
    kPromNotFound = 86,     // "prom.bin not found..."
    kStartPreLoader = 87,   // "Start Download pre-Loader..."
    kPreLoaderDone = 88,    // "Downloading pre-Loader Successful..."
    kPreLoaderFail = 89,    // "Downloading pre-Loader Fail..."
};

enum AgpsStatus : int {
    kTargetNack = 2,          // "Target NACK..."
    kTargetTimeout = 9,       // "Target Timeout..."
    kEphDownloadStart = 512,  // "Downloading Eph.dat Start..."
    kFtpConnected = 513,      // "Connect to FTP Server Successful..."
    kEphDownloading = 514,    // "Downloading Eph.dat from FTP Server..."
    kEphTimeout = 515,        // "Downloading Eph.dat TimeOut..."
    kFtpUnavailable = 516,    // "FTP Server not available..."
    kEphMissing = 517,        // "Eph.dat not exist..."
    kEphDownloaded = 518,     // "Eph.dat Download Successful..."
    kEphNotWritable = 519,    // no text: the status line keeps what it shows
    kSetEphemeris = 529,      // "Set Ephemeris to Target..."
    kSetEphemerisDone = 530,  // "Set Ephemeris Successful..."
    kSetEphemerisFail = 531,  // "Set Ephemeris Fail..."
};

// The status-line text for a code of its event; nullptr for a code without one.
const char* FirmwareStatusText(int code);
const char* AgpsStatusText(int code);

}  // namespace wren
