#pragma once
// wren-cli's exit statuses. A run that a signal ended with the receiver as it was ends as that
// signal instead, so a calling shell sees it.
namespace wren {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitPortNotOpened = 3,  // the message says why and what to do
    kExitFileNotOpened = 3,  // log-csv: its file did not open
    // The receivers were serviced, but a line of the service log (--log) could not be written
    // whole: the log is missing what they got.
    kExitLogFailed = 4,
};

}  // namespace wren
