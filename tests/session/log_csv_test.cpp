// wren-cli log-csv: a service log of JSON lines as CSV, with hostile lines among the good ones.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHeader =
    "time,port,device,by_id,task,result,codes,status,image_size,image_sha256,seconds,verified\r\n";

class LogCsvTest : public ::testing::Test {
protected:
    ChildRun Run(const std::vector<std::string>& args) {
        return RunCliIn(WREN_CLI, args, m_config.Dir(), m_config.Dir(), 30s);
    }
    TempConfig m_config;
};

TEST_F(LogCsvTest, WritesEachServiceLogLineAsARowAndSkipsTheRest) {
    const fs::path log = m_config.Dir() / "service.log";
    {
        std::ofstream out(log, std::ios::binary);
        // A firmware line as --log writes it.
        out << R"({"time":"2026-12-18T09:00:01Z","port":"COM5","device":"/dev/ttyUSB0",)"
            << R"("by_id":"/dev/serial/by-id/usb-Prolific_USB-Serial,_Rev_3-if00-port0",)"
            << R"("task":"firmware","result":"done","codes":[12,13,14],)"
            << R"("status":"Download \"Firmware\" Successful...","image_size":2000,)"
            << R"("image_sha256":"ab12","seconds":8.14,"verified":true})"
            << "\n";
        // Hostile lines: not JSON, not an object, a field of the wrong kind, a line cut short,
        // a line far too long, a code that is no number.
        out << "not json at all\n";
        out << "[1,2,3]\n";
        out << R"({"time":"t","port":5,"task":"agps","result":"done"})"
            << "\n";
        out << R"({"time":"2026-12-18T09:00:02Z","port":"COM6","task":"agps","res)"
            << "\n";
        out << R"({"time":"t","port":"COM7","task":"agps","result":"done","status":")"
            << std::string(100000, 'a') << "\"}\n";
        out << R"({"time":"t","port":"COM8","task":"agps","result":"done","codes":["x"]})"
            << "\n";
        out << "\n";  // an empty line is nothing
        // Nulls and absent fields; a status with a line end and a control character; no final
        // line end.
        out << R"({"time":"2026-12-18T09:00:03Z","port":"COM9","device":null,"by_id":null,)"
            << R"("task":"agps","result":"not opened","codes":[],"status":"line one\r\nline)"
            << R"( two\u0007","seconds":0.0,"verified":null})";
    }
    const ChildRun run = Run({"log-csv", log.string()});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.out,
              std::string(kHeader) +
                  "2026-12-18T09:00:01Z,COM5,/dev/ttyUSB0,"
                  "\"/dev/serial/by-id/usb-Prolific_USB-Serial,_Rev_3-if00-port0\",firmware,done,"
                  "12 13 14,\"Download \"\"Firmware\"\" Successful...\",2000,ab12,8.14,yes\r\n"
                  "2026-12-18T09:00:03Z,COM9,,,agps,not opened,,\"line one\r\nline two \",,,"
                  "0.0,\r\n");
    EXPECT_NE(
        run.err.find("6 lines of " + log.string() + " skipped: not a service log line (2 written)"),
        std::string::npos)
        << run;
}

TEST_F(LogCsvTest, AFileThatDoesNotOpenEndsWith3) {
    fs::create_directory(m_config.Dir() / "a-folder");
    for (const std::string& path : {std::string("missing.log"), std::string("a-folder")}) {
        const ChildRun run = Run({"log-csv", (m_config.Dir() / path).string()});
        EXPECT_EQ(run.exitCode, 3) << run;
        EXPECT_TRUE(run.out.empty()) << run;
        EXPECT_NE(run.err.find("wren-cli log-csv service.log"), std::string::npos) << run;
    }
}

}  // namespace
}  // namespace wren::test
