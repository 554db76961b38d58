// wren-cli in the user's language: a run against wren-sim with LANG naming German or Chinese
// (LANGUAGE and LC_ALL unset, as a desktop session sets them) prints its lines for people in that
// language from the catalogs in po/, its JSON lines stay the same byte for byte, and a language
// with no catalog or no locale on the machine leaves everything English.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "support/cli_fixture.h"
#include "support/linked_sim.h"

namespace wren::cli::test {
namespace {

using wren::test::ChildRun;
using wren::test::CliFixture;
using wren::test::SomeImage;
using wren::test::StartLinkedSim;
using wren::test::WriteBytes;

constexpr int kCom = 7;
constexpr size_t kPromBytes = 40000;

class LanguageCliTest : public CliFixture {
protected:
    void SetUp() override {
        // Only LANG says the language: a LANGUAGE or LC_ALL of the machine running the tests
        // would outrank it.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC"}) {
            ::unsetenv(name);
        }
        // Back at once after an update, so one run may follow another without waiting for it.
        sim::Options o;
        o.sky.bootTime = std::chrono::milliseconds(0);
        m_sim = StartLinkedSim(m_config.Dir(), kCom, o);
        WriteBytes(Work() / "prom.bin", SomeImage(kPromBytes));
    }
    void TearDown() override {
        if (m_sim) m_sim->Stop();
    }

    // A firmware update of the receiver on COM7 with LANG=lang, the other arguments added.
    ChildRun Firmware(const std::string& lang, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--port", "COM7", "--baud", "9600", "--yes", "firmware"};
        args.insert(args.end(), more.begin(), more.end());
        wren::test::CliOptions options = m_cliOptions;
        options.env = {"LANG=" + lang};
        return Cli(args, options);
    }
    ChildRun Usage(const std::string& lang) {
        wren::test::CliOptions options = m_cliOptions;
        options.env = {"LANG=" + lang};
        return Cli({"--port", "COM0", "status"}, options);
    }

    std::unique_ptr<sim::Simulator> m_sim;
};

TEST_F(LanguageCliTest, PrintsItsLinesInTheUsersLanguage) {
    struct Case {
        const char* lang;
        std::vector<std::string> out;  // the status lines, in order
        const char* warning;           // the firmware warning's first line, on stderr
        const char* usage;             // a usage error's words, on stderr
    };
    const Case cases[] = {
        {"de_DE.UTF-8",
         {"Firmware-SREC-Download startet...", "SREC-Download erfolgreich...",
          "Pre-Loader-Download startet...", "Pre-Loader-Download erfolgreich...",
          "Firmware-Download startet...", "Firmware-Download erfolgreich..."},
         "Nach dem Firmware-Update werden die Loggerdaten und die markierten Rückkehrpunkte "
         "gelöscht.\n",
         "wren-cli: --port COM0: Geben Sie eine COM-Nummer von 1 bis 100 an, als COM7 oder 7\n"},
        {"zh_CN.UTF-8",
         {"开始下载固件 SREC...", "SREC 下载成功...", "开始下载预加载程序...",
          "预加载程序下载成功...", "开始下载固件...", "固件下载成功..."},
         "固件更新后，记录器数据和标记的返回点将被删除。\n",
         "wren-cli: --port COM0：请给出 1 到 100 之间的 COM 编号，如 COM7 或 7\n"},
    };
    for (const Case& c : cases) {
        const ChildRun run = Firmware(c.lang);
        ASSERT_EQ(run.exitCode, 0) << c.lang << "\n" << run;
        std::string lines;
        for (const std::string& line : c.out) lines += line + "\n";
        EXPECT_EQ(run.out, lines) << c.lang << "\n" << run;
        EXPECT_EQ(run.err.rfind(c.warning, 0), 0u) << c.lang << "\n" << run;
        EXPECT_EQ(run.err.find("firmware update"), std::string::npos) << c.lang << "\n" << run;

        const ChildRun usage = Usage(c.lang);
        EXPECT_EQ(usage.exitCode, 2) << c.lang << "\n" << usage;
        EXPECT_EQ(usage.err, c.usage) << c.lang << "\n" << usage;
    }
}

TEST_F(LanguageCliTest, JsonLinesAreTheSameInEveryLanguage) {
    // A run with nothing timed in its lines: no wait for the receiver's return (--no-verify).
    const ChildRun english = Firmware("C", {"--json"});
    ASSERT_EQ(english.exitCode, 0) << english;
    ASSERT_NE(english.out.find("\"text\":\"Download Firmware Successful...\""), std::string::npos)
        << english;
    for (const char* lang : {"de_DE.UTF-8", "zh_CN.UTF-8"}) {
        const ChildRun run = Firmware(lang, {"--json"});
        EXPECT_EQ(run.exitCode, 0) << lang << "\n" << run;
        EXPECT_EQ(run.out, english.out) << lang;
        EXPECT_EQ(run.err, english.err) << lang;
    }
}

TEST_F(LanguageCliTest, ALanguageWithoutCatalogOrLocaleStaysEnglish) {
    const ChildRun english = Firmware("C");
    ASSERT_EQ(english.exitCode, 0) << english;
    ASSERT_NE(english.out.find("Download Firmware Successful...\n"), std::string::npos) << english;
    const ChildRun englishUsage = Usage("C");
    // fr_FR: a language wren has no catalog for (and no locale here); xx_YY: no such locale.
    for (const char* lang : {"fr_FR.UTF-8", "xx_YY.UTF-8", "de_DE.NO-SUCH-CODESET"}) {
        const ChildRun run = Firmware(lang);
        EXPECT_EQ(run.exitCode, 0) << lang << "\n" << run;
        EXPECT_EQ(run.out, english.out) << lang;
        EXPECT_EQ(run.err, english.err) << lang;
        EXPECT_EQ(Usage(lang).err, englishUsage.err) << lang;
    }
}

}  // namespace
}  // namespace wren::cli::test
