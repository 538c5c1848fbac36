/*
 * Asks the converter to stop at bad input and returns only a complete conversion; a partial result
 * becomes std::nullopt.
 */
#include "sim/Charset.h"

#include "device/text/TextCore.h"

namespace qelvo::sim {

std::optional<std::string> convertText(std::string_view text, const char* from, const char* to) {
    textcore::Converted converted = textcore::convert(text, from, to, textcore::OnBadInput::stop());
    if (!converted.complete)
        return std::nullopt;
    return std::move(converted.text);
}

} // namespace qelvo::sim
