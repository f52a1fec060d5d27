// INI texts of any content, parsed and edited in memory: reading never fails, serialising an
// unedited file gives its bytes back, and a write changes the key it writes and nothing else: the
// bytes that differ lie inside one line, and every other key reads as before.

#include "IniFile.h"
#include "Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

using Key = std::pair<std::string, std::string>; // section, key

// The keys to read: the ones the program uses, and every entry of the input under the section
// it stands in (the first 24 in all).
std::vector<Key> keysOf(std::string_view bytes)
{
    std::vector<Key> keys = {{"Email", "Host"},
                             {"Email", "FromName"},
                             {"Comm Setting", "CommPortList"},
                             {"Options", "International"},
                             {"", ""}};
    std::string section;
    std::size_t start = 0;
    while (start <= bytes.size() && keys.size() < 24) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string line = trimmed(bytes.substr(start, end - start));
        const std::size_t close = line.rfind(']');
        if (!line.empty() && line[0] == '[' && close != std::string::npos)
            section = trimmed(std::string_view(line).substr(1, close - 1));
        else if (!line.empty())
            keys.emplace_back(section, trimmed(std::string_view(line).substr(0, line.find('='))));
        start = end + 1;
    }
    return keys;
}

// A name the program could write: no line break, no "=", not a header.
bool writable(const std::string &key)
{
    return !key.empty() && key[0] != '[' && key.find_first_of("=\r\n") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::vector<Key> keys = keysOf(bytes);

    IniFile ini = IniFile::FromBytes(bytes);
    if (ini.bytes() != bytes)
        std::abort();
    std::vector<std::string> before;
    for (const auto &[section, key] : keys)
        before.push_back(ini.ReadString(section, key, "<default>"));
    (void)ini.ReadBool("Options", "International", false);

    // Which key is written, and in which section, follows from the input, so that every kind of
    // line gets edited; the section may be another key's.
    const std::size_t pick = size ? data[0] + 7 * data[size - 1] : 0;
    const std::string &section = keys[pick % keys.size()].first;
    std::string key = keys[(pick / 13) % keys.size()].second;
    if (!writable(key))
        key = "Host";
    const std::string value = (pick & 1) ? "written.value" : "";
    ini.WriteString(section, key, value);
    const std::string after = ini.bytes();

    // The input bytes that changed are inside one line: nothing before or after it moved.
    std::size_t prefix = 0;
    while (prefix < size && prefix < after.size() && after[prefix] == bytes[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < size - prefix && suffix < after.size() - prefix &&
           after[after.size() - 1 - suffix] == bytes[size - 1 - suffix])
        ++suffix;
    if (bytes.substr(prefix, size - prefix - suffix).find_first_of("\r\n") != std::string_view::npos)
        std::abort();

    const IniFile again = IniFile::FromBytes(after);
    if (again.bytes() != after)
        std::abort();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string now = again.ReadString(keys[i].first, keys[i].second, "<default>");
        const bool written =
            EqualsIgnoringAsciiCase(keys[i].first, section) && EqualsIgnoringAsciiCase(keys[i].second, key);
        if (written ? now != value : now != before[i])
            std::abort();
    }
    return 0;
}
