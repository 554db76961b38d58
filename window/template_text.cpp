/*
 * Looks up the template's English words in the application's translations at run time, and lists
 * them so that the translation tools find them.
 */
#include "window/template_text.h"

#include <QCoreApplication>
#include <iterator>

namespace wren {

namespace {

// Must stay the same as the context literal in each entry below: a lookup matches context and text
// together, so a difference would leave the words in English.
constexpr const char* kContext = "wren::DialogTemplate";

// As app/dialog_template.h and .cpp name them.
constexpr const char* kTexts[] = {
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Port"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Baudrate"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Close"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Connect"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Auto"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "AGPS"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Status"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "Firmware D/L"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "ROM AGPS"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "&About wren..."),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "About wren"),
    QT_TRANSLATE_NOOP("wren::DialogTemplate", "wren Version 1.0"),
};

}  // namespace

QString TemplateText(const char* english) {
    return QCoreApplication::translate(kContext, english);
}

const char* const* TemplateTexts(int* count) {
    *count = static_cast<int>(std::size(kTexts));
    // The array is static, so the caller must not free it.
    return kTexts;
}

}  // namespace wren
