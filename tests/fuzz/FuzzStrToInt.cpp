// The integer conversion against a plain reference: decimal with optional blanks and sign, or up
// to eight hexadecimal digits after "$", "x", "X", "0x" or "0X".

#include "Text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Reference rules, tried in order: blanks and tabs are skipped only in front, then a hexadecimal
// prefix, else a signed decimal; nothing is trimmed at the end, so a trailing blank fails.
std::optional<std::int32_t> reference(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const std::string rest = text.substr(i);
    std::string hex;
    for (const char *prefix : {"0x", "0X", "$", "x", "X"}) {
        // A starts-with test: "0x1f" leaves hex "1f", while a prefix alone, such as "$", leaves
        // hex empty and is refused.
        if (rest.rfind(prefix, 0) == 0) {
            hex = rest.substr(std::string(prefix).size());
            if (hex.empty() || hex.size() > 8)
                return std::nullopt;
            for (char c : hex)
                if (!std::isxdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
            // Eight hexadecimal digits always fit 32 bits unsigned, and the cast wraps, so
            // "$FFFFFFFF" gives -1 and "x80000000" gives INT32_MIN.
            return std::int32_t(std::uint32_t(std::stoul(hex, nullptr, 16)));
        }
    }
    std::size_t j = 0;
    const bool negative = j < rest.size() && rest[j] == '-';
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-'))
        ++j;
    // A lone sign, or nothing after the blanks, is no number.
    if (j == rest.size())
        return std::nullopt;
    for (std::size_t k = j; k < rest.size(); ++k)
        if (rest[k] < '0' || rest[k] > '9')
            return std::nullopt;
    std::string digits = rest.substr(j);
    // Leading zeros go but one digit stays: "000" becomes "0" and "007" becomes "7".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // More than 11 digits could overflow stoll, so they are refused here; the range check below
    // decides the rest.
    if (digits.size() > 11)
        return std::nullopt;
    const long long value = negative ? -std::stoll(digits) : std::stoll(digits);
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return std::int32_t(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto value = TryStrToInt(text);
    // The two results must agree on refusal as well as on the value.
    if (value != reference(text))
        std::abort();
    return 0;
}
