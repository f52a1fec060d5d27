#include "IniFile.h"

#include "AtomicWrite.h"
#include "Failure.h"
#include "Text.h"

#include <QFile>

namespace {

constexpr std::size_t MaxValueLength = 2047;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Views into the lines: a lookup reads every line of the file, and copying each would make the
// reading cost grow with the file for every key.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string trimRightSpaces(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A header is "[name]" with the name running to the last "]"; a "[" without "]" is no header.
bool sectionName(std::string_view line, std::string_view &name)
{
    if (line.empty() || line[0] != '[')
        return false;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos)
        return false;
    name = trim(line.substr(1, close - 1));
    return true;
}

std::string_view keyName(std::string_view line)
{
    return trim(line.substr(0, line.find('=')));
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path))
{
    QFile file(ToQPath(m_path));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Saving over a file that could not be read would lose its other keys.
        m_unreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

IniFile IniFile::FromBytes(std::string_view bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

void IniFile::parse(std::string_view bytes)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        const std::size_t endLength = (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        m_lines.push_back(
            {std::string(bytes.substr(start, i - start)), std::string(bytes.substr(i, endLength))});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < bytes.size())
        m_lines.push_back({std::string(bytes.substr(start)), std::string()});
}

std::string IniFile::bytes() const
{
    std::string bytes;
    for (const Line &line : m_lines)
        bytes += line.text + line.end;
    return bytes;
}

std::string_view IniFile::content(std::size_t index) const
{
    std::string_view text = m_lines[index].text;
    if (index == 0 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return trim(text);
}

IniFile::Found IniFile::find(const std::string &section, const std::string &key) const
{
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
    Found found;
    std::string_view name;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string_view line = content(i);
        if (line.empty())
            continue;
        if (sectionName(line, name)) {
            if (found.section >= 0) {
                found.sectionEnd = long(i);
                return found;
            }
            if (EqualsIgnoringAsciiCase(name, wantedSection))
                found.section = long(i);
            continue;
        }
        if (found.section >= 0 && found.key < 0 && EqualsIgnoringAsciiCase(keyName(line), wantedKey))
            found.key = long(i);
    }
    if (found.section >= 0)
        found.sectionEnd = long(m_lines.size());
    return found;
}

std::string IniFile::ReadString(const std::string &section, const std::string &key,
                                const std::string &def) const
{
    const Found found = find(section, key);
    if (found.key < 0)
        return trimRightSpaces(def);
    const std::string_view line = content(std::size_t(found.key));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return trimRightSpaces(def);
    std::string_view value = trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, MaxValueLength));
}

bool IniFile::ReadBool(const std::string &section, const std::string &key, bool def) const
{
    const auto value = TryStrToInt(ReadString(section, key, std::string()));
    return value ? *value != 0 : def;
}

void IniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    std::size_t first = 0;
    while (first < value.size() && isBlank(value[first]))
        ++first;
    std::string kept = value.substr(first);
    // A line break in a value would start a line of its own and could forge other keys.
    for (char &c : kept) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const Found found = find(section, key);
    m_dirty = true;

    if (found.key >= 0) {
        Line &line = m_lines[std::size_t(found.key)];
        line.text = std::string(keyName(content(std::size_t(found.key)))) + "=" + kept;
        return;
    }
    const std::string entry = std::string(trim(key)) + "=" + kept;
    if (found.section >= 0) {
        std::size_t after = std::size_t(found.section);
        for (std::size_t i = after + 1; i < std::size_t(found.sectionEnd); ++i) {
            if (!content(i).empty())
                after = i;
        }
        if (m_lines[after].end.empty())
            m_lines[after].end = "\r\n";
        m_lines.insert(m_lines.begin() + long(after) + 1, Line{entry, "\r\n"});
        return;
    }
    if (!m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = "\r\n";
    m_lines.push_back({"[" + std::string(trim(section)) + "]", "\r\n"});
    m_lines.push_back({entry, "\r\n"});
}

void IniFile::WriteBool(const std::string &section, const std::string &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::save()
{
    if (!m_dirty)
        return;
    if (m_unreadable)
        throw Failure("Unable to write to " + m_path);
    WriteFileAtomically(m_path, bytes());
    m_dirty = false;
}
