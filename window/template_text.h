#pragma once
// The words of the dialog template (app/dialog_template.h: the labels, the buttons, the About
// box) and of the tasks' menu entries, in the user's language. They are defined below the window,
// toolkit-neutral, and are the window's own words all the same: template_text.cpp marks each one
// for the window's translations.
//
// Threads: GUI thread.
#include <QString>

namespace wren {

// english as the template has it ("Firmware D/L", "&About wren..."); an English text the
// translations do not know comes back as it is.
QString TemplateText(const char* english);

// Every text TemplateText translates, for the test that each of the template's texts has one.
const char* const* TemplateTexts(int* count);

}  // namespace wren
