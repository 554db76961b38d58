/*
 * Builds the list of rates for messages from DialogRates, so a changed table changes the text too.
 */
#include "receiver/rates.h"

namespace wren {

std::string DialogRatesText() {
    std::string text;
    const auto rates = DialogRates();
    for (size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) text += i + 1 == rates.size() ? " or " : ", ";
        text += std::to_string(rates[i].baud);
    }
    return text;
}

}  // namespace wren
