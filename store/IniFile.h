#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A private-profile INI file. Reads follow the workstation's rules (ASCII-case-insensitive
// sections and keys, first match wins, quotes around a value dropped); writes change only the
// line they touch and are saved together, atomically, by save().
class IniFile
{
public:
    // The most bytes a file may hold. The product's own files hold a few kilobytes (a value is at
    // most 2047 characters); a file past the bound is none of them, and is not read at all, so
    // that loading one costs at most a few times this much memory.
    static constexpr std::size_t MaxBytes = 64 * 1024;

    // Loads the file at path; a missing file is an empty one. One that cannot be read safely (a
    // link, not a regular file, over MaxBytes) is read as missing, and said so on standard error
    // and in the log; it is never saved over.
    explicit IniFile(std::string path);
    // The content of a file, parsed in memory; nothing is read or written on disk.
    static IniFile FromBytes(std::string_view bytes);

    // The file's bytes with the writes applied: every byte the writes did not touch as it was.
    std::string bytes() const;

    const std::string &path() const { return m_path; }

    std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
    // Integer conversion of the value; an empty value or one that is not an integer gives def.
    bool ReadBool(const std::string &section, const std::string &key, bool def) const;

    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteBool(const std::string &section, const std::string &key, bool value);

    // Writes the collected changes, if any, by replacing the file atomically. Throws Failure
    // "Unable to write to <path>" and leaves the file as it was when that is not possible.
    void save();

private:
    IniFile() = default;
    void parse(std::string_view bytes);

    // A line is a span of m_text (the file's bytes, then every text a write put in), packed in
    // eight bytes: a file of line ends alone costs nine bytes of memory for each of its bytes.
    enum End : std::uint32_t { NoEnd, LF, CR, CRLF };
    struct Line
    {
        std::uint32_t start;
        std::uint32_t lengthAndEnd; // the length of the text without its end, times 4, plus End
        std::uint32_t length() const { return lengthAndEnd >> 2; }
        End end() const { return End(lengthAndEnd & 3); }
    };
    Line appendText(std::string_view text, End end);
    std::string_view text(std::size_t index) const;
    struct Found
    {
        long section = -1; // index of the first matching section header
        long sectionEnd = -1;
        long key = -1; // index of the first matching key inside it
    };

    Found find(const std::string &section, const std::string &key) const;
    // The line without a leading byte-order mark, trimmed of blanks.
    std::string_view content(std::size_t index) const;

    std::string m_path;
    std::string m_text;
    std::vector<Line> m_lines;
    bool m_unreadable = false;
    bool m_dirty = false;
};
