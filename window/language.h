#pragma once
// The window's language: its own texts from the translations embedded in the program (one per
// language in translations/), Qt's own (the standard buttons of message boxes and file dialogs)
// from Qt's translations folder where installed; English where neither has the language.
//
// Threads: GUI thread, after the QApplication is made.
#include <QLocale>
#include <QString>

namespace wren {

// Puts the C library's number format back to "C", which QApplication set from the user's locale:
// the texts made below the window are written with snprintf("%.1f") and go to the service log and
// to --json as well as to the screen; they must keep '.' whatever the user's language.
void KeepNumbersPlain();

// Binds the shared catalog of the texts made below the window (i18n/language.h), and installs
// the translations for the first of locale's interface languages that the window has
// (replacing those installed before), and makes locale the default for numbers and dates.
// Returns the name of the translation used ("de", "zh_CN"), or "en" when none matched.
QString UseLanguage(const QLocale& locale);

}  // namespace wren
