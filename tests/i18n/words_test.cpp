// Shown, Words, UseUserLanguage and ShownNumber against a small German test catalog
// (tests/i18n/de.po, compiled into <build>/tests/i18n/share/locale, where UseUserLanguage finds it
// beside this binary's folder just as the programs find theirs).
#include "i18n/words.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "i18n/columns.h"
#include "i18n/language.h"
#include "i18n/number.h"

namespace wren {
namespace {

// The user's language as a test run sets it: LANG alone, LANGUAGE and LC_ALL unset.
void UseLanguage(const char* lang) {
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LC_NUMERIC");
    ::setenv("LANG", lang, 1);
    UseUserLanguage();
}

class ShownTest : public ::testing::Test {
protected:
    void SetUp() override { UseLanguage("de_DE.UTF-8"); }
    void TearDown() override { UseLanguage("C"); }
};

TEST(WordsTest, FillsTheValuesInOrderInEnglish) {
    EXPECT_EQ(Words("could not open {}: {}", std::string("COM7"), "permission denied"),
              "could not open COM7: permission denied");
    EXPECT_EQ(Words("{} of {} bytes", 512, 40000LL), "512 of 40000 bytes");
    EXPECT_EQ(Words("no values"), "no values");
    // A brace that is no hole stays as it is.
    EXPECT_EQ(Words("{x} {}", "a"), "{x} a");
    EXPECT_EQ(words_detail::Fill("{2} {1} {3}", {"a", "b"}), "b a ");
}

TEST_F(ShownTest, PutsTextsIntoTheCatalogsLanguage) {
    struct Case {
        const char* legend;
        std::string english;
        std::string shown;
    };
    const Case cases[] = {
        {"a whole text", "Set Ephemeris Successful...", "Ephemeride erfolgreich gesetzt..."},
        {"a template, its parts kept", Words("{} was busy at {} baud", "COM7 (/dev/ttyUSB0)", 9600),
         "COM7 (/dev/ttyUSB0) war bei 9600 Baud belegt"},
        {"a part that is a catalog text",
         Words("could not open {}: {}", "COM7", "permission denied"),
         "COM7 konnte nicht geöffnet werden: Zugriff verweigert"},
        {"a part that is itself a template",
         Words("wren-cli: {}", Words("{} was busy at {} baud", "COM3", 115200)),
         "wren-cli: COM3 war bei 115200 Baud belegt"},
        {"the template that covers most of the text, not the most specific",
         Words("wren-cli: {}", Words("{} failed.", "COM4")), "wren-cli: COM4 ist fehlgeschlagen."},
        {"a translation that reorders the parts", Words("{} seconds left on {}", 12, "COM5"),
         "COM5: noch 12 Sekunden"},
        {"a part that is a list of values, not a sentence",
         Words("{} was busy at {} baud", "COM7", "4800, 9600, 19200, 38400, 57600 or 115200"),
         "COM7 war bei 4800, 9600, 19200, 38400, 57600 or 115200 Baud belegt"},
        {"a part that is a long path: one word, not a sentence",
         Words("could not open {}: {}", "/tmp/wren-test-6Jbb4o/work/my_images/prom.bin",
               "permission denied"),
         "/tmp/wren-test-6Jbb4o/work/my_images/prom.bin konnte nicht geöffnet werden: Zugriff "
         "verweigert"},
        {"a catalog text made a sentence, its first letter upper case",
         "The receiver is back after 2.1 s", "Der Empfänger ist nach 2.1 s zurück"},
        {"an empty part", Words("could not open {}: {}", "COM7", ""),
         "COM7 konnte nicht geöffnet werden: "},
        {"a part with the template's words in it",
         Words("could not open {}: {}", "COM7", "a: b: c"),
         "COM7 konnte nicht geöffnet werden: a: b: c"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(c.english), c.shown) << c.legend;
}

TEST_F(ShownTest, KeepsWhatTheCatalogDoesNotKnowByteForByte) {
    const std::string unknown[] = {
        "A line nobody translated: 42 \xff\xfe",
        "an entry nobody translated",  // empty in the catalog
        "Target NACK...",              // fuzzy in the catalog
        "could not open COM7",         // a template's words, cut short
        " could not open COM7: busy",  // not the whole text
        // A template around a sentence the catalog does not know.
        "wren-cli: the update did not start and nothing was written at all.",
        std::string("Set Ephemeris Successful...\0tail", 32),  // a NUL inside
        "",
    };
    for (const std::string& text : unknown) EXPECT_EQ(Shown(text), text) << text;
}

TEST(ColumnsTest, MeasuresAndCutsByTerminalColumns) {
    UseLanguage("zh_CN.UTF-8");
    EXPECT_EQ(Columns("Empf\u00e4nger"), 9u);
    EXPECT_EQ(Columns("\u63a5\u6536\u673a"), 6u);  // 接收机: two columns each
    EXPECT_EQ(FitColumns("\u63a5\u6536\u673a", 7), "\u63a5\u6536\u673a ");
    EXPECT_EQ(FitColumns("\u63a5\u6536\u673a\u7aef\u53e3", 7), "\u63a5\u6536...");
    // Never inside a character: a column too few for the next one is a space.
    EXPECT_EQ(FitColumns("\u63a5\u6536\u673a\u7aef\u53e3", 6), "\u63a5 ...");
    EXPECT_EQ(CutColumns("\u63a5\u6536\u673a", 5), "\u63a5\u6536");
    EXPECT_EQ(FitColumns("Empf\u00e4nger", 6), "Emp...");
    // Bytes that are no character are a column each, kept as they are.
    EXPECT_EQ(FitColumns("a\xff\xfe", 4), "a\xff\xfe ");
    UseLanguage("C");
    EXPECT_EQ(FitColumns("PORT", 6), "PORT  ");
    EXPECT_EQ(FitColumns("LAST STATUS LINE", 11), "LAST STA...");
}

TEST(LanguageTest, EnglishWithoutACatalogForTheLanguage) {
    // C, a language with no catalog, a locale the machine does not have.
    for (const char* lang : {"C", "C.UTF-8", "zh_CN.UTF-8", "fr_FR.UTF-8", "xx_YY.UTF-8"}) {
        UseLanguage(lang);
        EXPECT_EQ(Shown("Set Ephemeris Successful..."), "Set Ephemeris Successful...") << lang;
        EXPECT_EQ(Shown("could not open COM7: permission denied"),
                  "could not open COM7: permission denied")
            << lang;
    }
    UseLanguage("C");
}

TEST(LanguageTest, TheProcessKeepsThePointInNumbersAndTheCLibrarysEnglish) {
    for (const char* lang : {"de_DE.UTF-8", "zh_CN.UTF-8"}) {
        UseLanguage(lang);
        // Its words go into the JSON lines and the logs (a port's open error).
        EXPECT_STREQ(std::strerror(EACCES), "Permission denied") << lang;
        EXPECT_EQ(std::system_category().message(ENOENT), "No such file or directory") << lang;
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << lang;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 13.4);
        EXPECT_STREQ(text, "13.4") << lang;
        EXPECT_EQ(std::stod("13.5"), 13.5) << lang;
    }
    UseLanguage("C");
}

TEST(LanguageTest, NumbersAPersonReadsTakeTheLocalesMark) {
    struct Case {
        const char* lang;
        double value;
        int decimals;
        const char* shown;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 13.4, 1, "13,4"}, {"de_DE.UTF-8", 0.25, 2, "0,25"},
        {"de_DE.UTF-8", 7, 0, "7"},       {"zh_CN.UTF-8", 13.4, 1, "13.4"},
        {"C", 13.4, 1, "13.4"},           {"xx_YY.UTF-8", 13.4, 1, "13.4"},
    };
    for (const Case& c : cases) {
        UseLanguage(c.lang);
        EXPECT_EQ(ShownNumber(c.value, c.decimals), c.shown) << c.lang << " " << c.value;
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << c.lang;
    }
    UseLanguage("C");
}

}  // namespace
}  // namespace wren
