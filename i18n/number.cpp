/*
 * Prints the number with '.' and then swaps that for the decimal mark of the user's locale, read
 * from a temporary locale object.
 */
#include "i18n/number.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>

namespace wren {

std::string ShownNumber(double value, int decimals) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", std::clamp(decimals, 0, 9), value);
    std::string mark = ".";
    // The user's numeric locale, as the environment names it; the process's stays "C".
    if (locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
        const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
        if (radix != nullptr && radix[0] != '\0') mark = radix;
        ::freelocale(user);
    }
    std::string text;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c == '.') {
            // The mark may be longer than one byte, so the text is built anew instead of
            // overwritten in place.
            text += mark;
        } else {
            text += *c;
        }
    }
    return text;
}

}  // namespace wren
