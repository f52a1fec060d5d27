/*
 * Turns an operator password into text and back: five key digits frame the text, three in front
 * and two at the end, and each password byte becomes a three-digit group shifted by the key digit
 * at its position modulo five. EncodeID draws random digits when none are given, and DecID reads
 * them back from the same places.
 */
#include "OperatorPassword.h"

#include "Failure.h"
#include "Log.h"
#include "Text.h"

#include <QRandomGenerator>
#include <cstdint>
#include <cstdio>

std::optional<std::string> DecID(const std::string &text)
{
    // Text under eight characters has no group and decodes to the empty password, not to nothing;
    // characters after the last whole group are ignored.
    const long groups = (long(text.size()) - 5) / 3;
    std::string decoded;
    if (groups > 0) {
        const std::string key = text.substr(0, 3) + text.substr(text.size() - 2);
        int k[5];
        for (int i = 0; i < 5; ++i)
            k[i] = std::uint8_t(key[std::size_t(i)]) - 47;
        for (long t = 1; t <= groups; ++t) {
            const std::string group = text.substr(std::size_t(3 * t), 3);
            const auto v = TryStrToInt(group);
            if (!v) {
                WriteLog(999, "<DecID>:'" + group + "' is not a valid integer value");
                return std::nullopt;
            }
            // Group t uses key position t % 5, as EncodeID does for character t, so the first
            // group uses the second key digit; the mask wraps a group smaller than its offset back
            // into 0 to 255.
            decoded += char((std::int64_t(*v) - k[t % 5]) & 0xFF);
        }
    }
    return decoded;
}

std::string EncodeID(const std::string &password, const std::string &keyDigits)
{
    if (keyDigits.size() != 5)
        throw Failure("Five key digits are needed.");
    std::string body;
    for (std::size_t t = 1; t <= password.size(); ++t) {
        const int k = std::uint8_t(keyDigits[t % 5]) - 47;
        char group[8];
        // The mask keeps every group between 0 and 255, so %03d always writes exactly the three
        // digits DecID slices by.
        std::snprintf(group, sizeof group, "%03d", (std::uint8_t(password[t - 1]) + k) & 0xFF);
        body += group;
    }
    return keyDigits.substr(0, 3) + body + keyDigits.substr(3, 2);
}

std::string EncodeID(const std::string &password)
{
    std::string key;
    for (int i = 0; i < 5; ++i)
        key += char('0' + QRandomGenerator::system()->bounded(10));
    return EncodeID(password, key);
}
