#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qelvo::sim {

/** Converts text between character sets with iconv; std::nullopt when it cannot be converted. */
std::optional<std::string> convertText(std::string_view text, const char* from, const char* to);

inline std::optional<std::string> toDevice(std::string_view utf8, const std::string& charset) {
    return convertText(utf8, "UTF-8", charset.c_str());
}
inline std::optional<std::string> fromDevice(std::string_view bytes, const std::string& charset) {
    return convertText(bytes, charset.c_str(), "UTF-8");
}

} // namespace qelvo::sim
