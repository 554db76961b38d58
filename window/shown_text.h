#pragma once
// The one door through which the window shows a text made below it (the dialog logic's status
// lines and messages, the receiver view's and the station's words, the receiver's status texts):
// such texts are made in English, as the service log and wren-cli's --json keep them, and are put
// into the user's language here, where a person reads them. The window's own words go through
// Qt's translations (tr()) instead.
//
// Threads: a plain function of its argument; any thread.
#include <QString>
#include <string>

#include "i18n/words.h"

namespace wren {

inline QString ShownText(const std::string& english) {
    return QString::fromStdString(ShownLines(english));
}

}  // namespace wren
