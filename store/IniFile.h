#pragma once

#include <string>
#include <string_view>
#include <vector>

// A private-profile INI file. Reads follow the workstation's rules (ASCII-case-insensitive
// sections and keys, first match wins, quotes around a value dropped); writes change only the
// line they touch and are saved together, atomically, by save().
class IniFile
{
public:
    // Loads the file at path; a missing file is an empty one.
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

    struct Line
    {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n", "\r" or "" for a last line without one
    };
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
    std::vector<Line> m_lines;
    bool m_unreadable = false;
    bool m_dirty = false;
};
