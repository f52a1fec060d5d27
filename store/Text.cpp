/*
 * Text helpers: lenient integer parsing, ASCII-only case handling, and byte-string and QString
 * conversion. Conversions go through the current code page or through the file-name encoding.
 */
#include "Text.h"

#include "CodePage.h"
#include "Failure.h"

#include <QFile>

namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const std::string &text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;

    // The hex forms are "0x", "0X", "$", "x" or "X". After a prefix, every remaining character
    // must be a hex digit, so trailing blanks are refused.
    std::size_t prefix = 0;
    if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0)
        prefix = 2;
    else if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X'))
        prefix = 1;

    if (prefix > 0) {
        pos += prefix;
        const std::size_t digits = text.size() - pos;
        // Eight digits fill 32 bits. The unsigned value is cast to int32, so "$80000000" and above
        // come out negative.
        if (digits == 0 || digits > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (; pos < text.size(); ++pos) {
            const int d = hexDigitValue(text[pos]);
            if (d < 0)
                return std::nullopt;
            value = (value << 4) | std::uint32_t(d);
        }
        return std::int32_t(value);
    }

    // Decimal form: an optional sign straight before the digits, then only digits to the end. An
    // empty number or a sign alone is refused.
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return std::int32_t(value);
}

std::int32_t StrToInt(const std::string &text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw ConvertError(NotAnInteger(text));
}

std::string NotAnInteger(const std::string &text)
{
    return "'" + text + "' is not a valid integer value";
}

std::string UpperCaseAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

QString ToQString(const std::string &text)
{
    // An empty but non-null text, so that a bound empty value is stored as '' and not as NULL.
    if (text.empty())
        return QString(QLatin1String(""));
    return CurrentCodePage().decode(text);
}

std::string FromQString(const QString &text)
{
    return CurrentCodePage().encode(text);
}

std::optional<std::string> FromQStringExactly(const QString &text)
{
    bool exact = true;
    // exact turns false when a character has no mapping in the code page. The caller can then
    // refuse instead of storing a replacement.
    std::string bytes = CurrentCodePage().encode(text, &exact);
    if (!exact)
        return std::nullopt;
    return bytes;
}

std::string CannotHoldText()
{
    return "A character cannot be stored in code page " + CurrentCodePage().name() + ".";
}

QString ToQPath(const std::string &path)
{
    // Paths use Qt's file-name encoding, not the code page of stored text.
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

std::string FromQPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

std::string OneLine(const std::string &message)
{
    std::string line;
    line.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A CR LF pair becomes one space, so "a\r\nb" gives "a b". A lone CR or LF also becomes a
        // space each.
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
            ++i;
        line += message[i] == '\r' || message[i] == '\n' ? ' ' : message[i];
    }
    return line;
}
