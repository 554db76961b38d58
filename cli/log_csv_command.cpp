// wren-cli log-csv FILE: a service log (--log, one JSON object a line) as CSV on stdout, with a
// header, for a spreadsheet. The file is read as outside input: a line that is not a service log
// line (not JSON, not an object, a field of the wrong kind, too long) is skipped, and the
// skipped lines are counted on stderr. Exit 0, or 3 when the file does not open.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "i18n/words.h"
#include "session/log_csv.h"

namespace wren {

namespace {

int LogCsv(const std::string& path) {
    LogCsvCounts counts;
    std::string why;
    const bool opened = LogToCsv(
        path,
        [](const std::string& text) {
            return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        },
        &counts, &why);
    if (!opened) {
        std::fprintf(stderr,
                     "wren-cli: log-csv: %s: %s. Give the file --log wrote, as "
                     "wren-cli log-csv service.log.\n",
                     path.c_str(), why.c_str());
        return kExitFileNotOpened;
    }
    std::fflush(stdout);
    if (counts.skipped > 0) {
        std::fprintf(stderr,
                     "wren-cli: log-csv: %lld line%s of %s skipped: not a service log line (%lld "
                     "written).\n",
                     counts.skipped, counts.skipped == 1 ? "" : "s", path.c_str(), counts.rows);
    }
    return kExitOk;
}

}  // namespace

void AddLogCsvCommand(CLI::App& app, Command& chosen) {
    auto* command = app.add_subcommand(
        "log-csv", N_("write a service log (--log FILE) as CSV on stdout, with a header"));
    auto path = std::make_shared<std::string>();
    command->add_option("file", *path, N_("the service log"))->required()->type_name("FILE");
    command->callback([&chosen, path] {
        chosen.runAlone = [path](SignalWatch&, JsonOut* json) {
            if (json) {
                std::fprintf(stderr,
                             "wren-cli: log-csv writes CSV, not JSON lines: leave out --json\n");
                return static_cast<int>(kExitUsage);
            }
            return LogCsv(*path);
        };
    });
}

}  // namespace wren
