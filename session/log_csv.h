#pragma once
// A service log (one JSON object a line, session/service_log.h) as CSV with a header, for a
// spreadsheet: the conversion wren-cli log-csv and the window's Export CSV share. The file is
// read as outside input: a line that is not a service log line (not JSON, not an object, a field
// of the wrong kind, too long) is skipped and counted.
//
// Threads: plain functions; any thread.
#include <functional>
#include <string>

namespace wren {

struct LogCsvCounts {
    long long rows = 0;     // lines written as rows
    long long skipped = 0;  // lines that were no service log line
};

// Takes each piece of CSV text in order (the header first); false when it no longer takes any.
using CsvSink = std::function<bool(const std::string& text)>;

// Reads the service log at path and hands its CSV to out. False, with the reason in *error
// ("No such file or directory", "not a regular file"), when the file does not open as a regular
// file; a FIFO in its place does not hold the caller.
bool LogToCsv(const std::string& path, const CsvSink& out, LogCsvCounts* counts,
              std::string* error);

}  // namespace wren
