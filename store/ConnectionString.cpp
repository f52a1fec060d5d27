/*
 * Builds and reads ODBC connection strings of name=value pairs joined by ";". QuoteOdbcValue wraps
 * any value in braces and doubles each "}". OdbcValue leaves a value bare only when nothing in it
 * needs quoting. OdbcConnectionString quotes all three of its values. ParseOdbcConnectionString
 * reverses the quoting: it undoubles braces in a braced value and cuts a bare value at the next
 * ";".
 */
#include "ConnectionString.h"

std::string QuoteOdbcValue(const std::string &value)
{
    std::string quoted = "{";
    for (const char c : value) {
        quoted += c;
        // Doubling keeps a "}" inside the value from closing the braces early: "a}b" becomes
        // "{a}}b}".
        if (c == '}')
            quoted += '}';
    }
    return quoted + "}";
}

std::string OdbcValue(const std::string &value)
{
    // An empty value is quoted, giving "{}", so it still stands as a value of its own.
    const bool plain = !value.empty() && value.find_first_of(";{}=") == std::string::npos &&
                       value.front() != ' ' && value.back() != ' ' && value.front() != '\t' &&
                       value.back() != '\t';
    return plain ? value : QuoteOdbcValue(value);
}

std::string OdbcConnectionString(const std::string &dsn, const std::string &user, const std::string &password)
{
    return "DSN=" + QuoteOdbcValue(dsn) + ";UID=" + QuoteOdbcValue(user) + ";PWD=" + QuoteOdbcValue(password);
}

std::optional<OdbcAttributes> ParseOdbcConnectionString(const std::string &text)
{
    OdbcAttributes attributes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Empty pairs, as in ";;" or a trailing ";", are skipped rather than read as attributes.
        if (text[pos] == ';') {
            ++pos;
            continue;
        }
        const std::size_t equals = text.find('=', pos);
        if (equals == std::string::npos)
            return std::nullopt;
        std::string name = text.substr(pos, equals - pos);
        if (name.find(';') != std::string::npos || name.find('{') != std::string::npos)
            return std::nullopt;
        pos = equals + 1;
        std::string value;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            for (;;) {
                if (pos >= text.size())
                    return std::nullopt; // brace left open
                if (text[pos] == '}') {
                    // Inside braces "}}" is one "}" of the value and a lone "}" closes it:
                    // "PWD={a}}b}" gives the value a}b.
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += text[pos++];
            }
            // Only the end of the text or ";" may follow a closing brace.
            if (pos < text.size() && text[pos] != ';')
                return std::nullopt;
        } else {
            const std::size_t end = text.find(';', pos);
            value = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end == std::string::npos ? text.size() : end;
        }
        attributes.emplace_back(std::move(name), std::move(value));
    }
    return attributes;
}
