/*
 * Loads a settings file through FolderFile, refusing a link, anything but a regular file and a
 * file over MaxBytes, and splits its bytes into packed line spans over one text buffer. Lookups
 * scan the lines in order, matching headers and keys by their trimmed content without regard to
 * ASCII case. Writes append new text to the buffer and repoint or insert line entries, so every
 * untouched byte and line end survives. save() rebuilds the bytes and writes them atomically, only
 * after a write and only when the file was read whole; otherwise it throws.
 */
#include "IniFile.h"

#include "AtomicWrite.h"
#include "Failure.h"
#include "FolderFile.h"
#include "Log.h"
#include "Text.h"

namespace {

// ReadString cuts every value it returns to this many characters.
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
    const FolderFile file(m_path, FolderFile::Access::Read);
    if (file.missing())
        return;
    // Saving over a file that could not be read would lose its other keys.
    m_unreadable = true;
    if (!file.isOpen()) {
        // A file that exists but may not be read is left to the save to refuse, as ever; one that
        // is not a file to read at all is said.
        if (file.failure().find(m_path) == 0)
            ReportReadAsMissing(file.failure() + "; it is read as missing");
        return;
    }
    std::string bytes;
    bool more = false;
    // A read error leaves m_unreadable set and no lines, so every read gives its default and
    // save() throws.
    if (!file.readUpTo(MaxBytes, bytes, more))
        return;
    if (more) {
        // MaxBytes / 1024 is 64, so the text reads "larger than 64 KiB".
        ReportReadAsMissing(m_path + " is larger than " + std::to_string(MaxBytes / 1024) +
                            " KiB, which no settings file is; its settings are taken as the defaults");
        return;
    }
    m_unreadable = false;
    parse(bytes);
}

IniFile IniFile::FromBytes(std::string_view bytes)
{
    IniFile ini;
    ini.parse(bytes);
    return ini;
}

namespace {

// Indexed by End, so the order must stay NoEnd, LF, CR, CRLF.
const char *const EndBytes[] = {"", "\n", "\r", "\r\n"};

} // namespace

void IniFile::parse(std::string_view bytes)
{
    m_text.assign(bytes);
    // Counted first, so that the lines take no more room than they need.
    std::size_t count = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A CR directly before an LF is not counted, so "a\r\nb" counts 2 lines; a file ending in
        // a line end reserves one line more than it uses.
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++count;
    }
    m_lines.reserve(count);
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        const bool crlf = c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        const End end = crlf ? CRLF : c == '\r' ? CR : LF;
        // The length is shifted past the two End bits: "ab" ending in LF packs as (2 << 2) | 1 =
        // 9.
        m_lines.push_back({std::uint32_t(start), std::uint32_t(((i - start) << 2) | end)});
        // Steps over the LF of a CRLF, which would otherwise end an empty line of its own.
        i += crlf ? 1 : 0;
        start = i + 1;
    }
    // Trailing text without an end gets NoEnd (0), so bytes() adds nothing after it.
    if (start < bytes.size())
        m_lines.push_back({std::uint32_t(start), std::uint32_t((bytes.size() - start) << 2)});
}

IniFile::Line IniFile::appendText(std::string_view text, End end)
{
    // A replaced line's old bytes stay in m_text with no Line pointing at them; bytes() never
    // writes them.
    const Line line{std::uint32_t(m_text.size()), std::uint32_t((text.size() << 2) | end)};
    m_text.append(text);
    return line;
}

std::string_view IniFile::text(std::size_t index) const
{
    return std::string_view(m_text).substr(m_lines[index].start, m_lines[index].length());
}

std::string IniFile::bytes() const
{
    std::string bytes;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        bytes += text(i);
        bytes += EndBytes[m_lines[i].end()];
    }
    return bytes;
}

std::string_view IniFile::content(std::size_t index) const
{
    std::string_view text = this->text(index);
    // The mark is dropped only for matching; text() keeps it, so bytes() writes it back.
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
            // The next header after the matched section ends the search, so a later section of the
            // same name is never looked at.
            if (found.section >= 0) {
                found.sectionEnd = long(i);
                return found;
            }
            if (EqualsIgnoringAsciiCase(name, wantedSection))
                found.section = long(i);
            continue;
        }
        // A line without "=" has its whole content as key name; ReadString then gives the default
        // for it.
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
    // Only a matching pair is dropped: 'a' gives a, while "a' stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, MaxValueLength));
}

bool IniFile::ReadBool(const std::string &section, const std::string &key, bool def) const
{
    // "0" gives false and any other integer true; a text that is no integer falls back to def.
    const auto value = TryStrToInt(ReadString(section, key, std::string()));
    return value ? *value != 0 : def;
}

void IniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    std::size_t first = 0;
    // Only leading blanks are dropped; trailing ones stay in the file, and ReadString trims them
    // on reading.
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
        const std::size_t index = std::size_t(found.key);
        // Keeps the key name as the file spells it and the line's own end.
        const std::string text = std::string(keyName(content(index))) + "=" + kept;
        m_lines[index] = appendText(text, m_lines[index].end());
        return;
    }
    // A line without its end (the file's last) gets one before a line goes after it.
    const auto endLine = [this](std::size_t index) {
        if (m_lines[index].end() == NoEnd)
            m_lines[index].lengthAndEnd |= CRLF;
    };
    const std::string entry = std::string(trim(key)) + "=" + kept;
    if (found.section >= 0) {
        std::size_t after = std::size_t(found.section);
        // Goes after the section's last non-blank line, so blank lines before the next header stay
        // between it and the new key.
        for (std::size_t i = after + 1; i < std::size_t(found.sectionEnd); ++i) {
            if (!content(i).empty())
                after = i;
        }
        endLine(after);
        const Line line = appendText(entry, CRLF);
        m_lines.insert(m_lines.begin() + long(after) + 1, line);
        return;
    }
    if (!m_lines.empty())
        endLine(m_lines.size() - 1);
    // No matching section: a new one is added at the end of the file.
    const Line header = appendText("[" + std::string(trim(section)) + "]", CRLF);
    m_lines.push_back(header);
    const Line line = appendText(entry, CRLF);
    m_lines.push_back(line);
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
