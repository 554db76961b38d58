// main() of the GUI tests: one QApplication on the offscreen platform for all the cases.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLocale>

#include "window/language.h"
#include "window/wren_app.h"

int main(int argc, char** argv) {
    // The tests draw real widgets; they need no display and must not depend on one.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef WREN_TEST_FOLLOW_LOCALE
    // The language as a person's session gives it: LANG alone.
    if (const char* lang = ::getenv("WREN_TEST_LANG")) {
        ::setenv("LANG", lang, 1);
        for (const char* other : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE"}) {
            ::unsetenv(other);
        }
    }
#endif
    QApplication app(argc, argv);
    // As wren's main() does; the other tests pin the English texts, whatever the machine's locale.
    wren::KeepNumbersPlain();
#ifdef WREN_TEST_FOLLOW_LOCALE
    wren::UseLanguage(QLocale());
#endif
    wren::CwrenApp::Describe();
    wren::CwrenApp::SetIcon();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
