#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The code page of the product's 8-bit texts (INI files, record files, the log, the database
// values): Windows-1252 unless the environment variable ARVSET_CODEPAGE names another that iconv
// knows and that keeps ASCII. Decoding and encoding keep every byte string:
// encode(decode(bytes)) == bytes for any bytes, also those the page leaves undefined, so a text
// read and not edited is written back as it was.
class CodePage
{
public:
    static constexpr const char *DefaultName = "WINDOWS-1252";

    // Throws std::runtime_error when iconv does not know the name.
    explicit CodePage(const std::string &name);
    ~CodePage();
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    const std::string &name() const { return m_name; }
    // Every character is one byte (Windows-1252, ISO-8859-x, ...).
    bool singleByte() const { return m_singleByte; }
    // Every ASCII character is the one byte of its own value, both ways. The program's fixed
    // texts, the INI files' names and signs, and the record and password formats are ASCII and
    // rely on it (UTF-16 and EBCDIC pages are not so).
    bool keepsAscii() const;

    QString decode(std::string_view bytes) const;
    // A character the page cannot hold becomes "?" and clears *exact when given.
    std::string encode(const QString &text, bool *exact = nullptr) const;

private:
    void buildTable();
    bool decodeOne(std::string_view bytes, char32_t &code, std::size_t &used) const;
    bool encodeOne(char32_t code, std::string &out) const;

    std::string m_name;
    void *m_toUtf32 = nullptr;   // iconv_t
    void *m_fromUtf32 = nullptr; // iconv_t
    bool m_singleByte = false;
    // Single-byte pages: the character of each byte, and the byte of each BMP character
    // (-1: none), both taken from iconv once.
    char16_t m_byteToChar[256] = {};
    std::vector<short> m_charToByte;
    mutable std::mutex m_iconvLock; // iconv descriptors keep a state
};

// The page ARVSET_CODEPAGE names, or Windows-1252 when it is unset or empty. A name iconv does not
// know, or a page that does not keep ASCII, gives Windows-1252 and a warning, one line for standard
// error.
struct ChosenCodePage
{
    std::unique_ptr<CodePage> page;
    std::string warning; // "" when the page is the one asked for, or none was
};
ChosenCodePage CodePageFromEnvironment();

// The program's code page, chosen once from the environment; an unknown name is reported on
// standard error once.
const CodePage &CurrentCodePage();
