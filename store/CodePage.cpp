#include "CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <stdexcept>

namespace {

iconv_t handle(void *cd)
{
    return static_cast<iconv_t>(cd);
}

// A byte the page cannot decode is kept as a lone low surrogate U+DC00 + byte, which no page
// produces, so that encoding gives the byte back.
constexpr char32_t EscapeBase = 0xDC00;

bool isEscape(char32_t code)
{
    return code >= EscapeBase && code <= EscapeBase + 0xFF;
}

char32_t readUtf32(const unsigned char *p)
{
    return char32_t(p[0]) | char32_t(p[1]) << 8 | char32_t(p[2]) << 16 | char32_t(p[3]) << 24;
}

void writeUtf32(char32_t code, char *p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((code >> (8 * i)) & 0xFF);
}

} // namespace

CodePage::CodePage(const std::string &name) : m_name(name)
{
    const iconv_t to = iconv_open("UTF-32LE", name.c_str());
    if (to == iconv_t(-1))
        throw std::runtime_error("unknown code page " + name);
    const iconv_t from = iconv_open(name.c_str(), "UTF-32LE");
    if (from == iconv_t(-1)) {
        iconv_close(to);
        throw std::runtime_error("unknown code page " + name);
    }
    m_toUtf32 = to;
    m_fromUtf32 = from;
    buildTable();
}

CodePage::~CodePage()
{
    iconv_close(handle(m_toUtf32));
    iconv_close(handle(m_fromUtf32));
}

// Decodes the first character of bytes from the page's initial state. False when the bytes do
// not start with a character that encodes back to the same bytes.
bool CodePage::decodeOne(std::string_view bytes, char32_t &code, std::size_t &used) const
{
    iconv(handle(m_toUtf32), nullptr, nullptr, nullptr, nullptr);
    char out[4];
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char *outPtr = out;
    std::size_t outLeft = sizeof out;
    // Room for one character only: iconv stops after it (E2BIG) or at the end of the input.
    const std::size_t result = iconv(handle(m_toUtf32), &in, &inLeft, &outPtr, &outLeft);
    if (outLeft != 0 || (result == std::size_t(-1) && errno != E2BIG))
        return false;
    code = readUtf32(reinterpret_cast<const unsigned char *>(out));
    used = bytes.size() - inLeft;
    if (used == 0 || isEscape(code))
        return false;
    std::string back;
    return encodeOne(code, back) && back == bytes.substr(0, used);
}

bool CodePage::encodeOne(char32_t code, std::string &out) const
{
    iconv(handle(m_fromUtf32), nullptr, nullptr, nullptr, nullptr);
    char in[4];
    writeUtf32(code, in);
    char *inPtr = in;
    std::size_t inLeft = sizeof in;
    char buffer[16];
    char *outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(handle(m_fromUtf32), &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1))
        return false;
    // A page with shift states ends in its initial state.
    iconv(handle(m_fromUtf32), nullptr, nullptr, &outPtr, &outLeft);
    out.assign(buffer, sizeof buffer - outLeft);
    return !out.empty();
}

void CodePage::buildTable()
{
    // A page is single-byte when every byte alone either is a character or is undefined; a
    // byte that starts a longer sequence makes it a multibyte page.
    m_singleByte = true;
    char32_t codes[256];
    bool defined[256];
    for (int b = 0; b < 256 && m_singleByte; ++b) {
        const char byte = char(b);
        std::size_t used = 0;
        defined[b] = decodeOne(std::string_view(&byte, 1), codes[b], used) && codes[b] <= 0xFFFF;
        if (!defined[b]) {
            iconv(handle(m_toUtf32), nullptr, nullptr, nullptr, nullptr);
            char *in = const_cast<char *>(&byte);
            std::size_t inLeft = 1;
            char out[8];
            char *outPtr = out;
            std::size_t outLeft = sizeof out;
            if (iconv(handle(m_toUtf32), &in, &inLeft, &outPtr, &outLeft) == std::size_t(-1) &&
                errno == EINVAL)
                m_singleByte = false;
        }
    }
    if (!m_singleByte)
        return;
    m_charToByte.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
        if (defined[b] && m_charToByte[codes[b]] < 0) {
            m_byteToChar[b] = char16_t(codes[b]);
            m_charToByte[codes[b]] = short(b);
        } else {
            defined[b] = false;
        }
    }
    // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined: such a byte from 0x80 to
    // 0x9F shows as the C1 control character of the same number (U+0081 for 0x81), as Windows
    // itself does, and that character encodes back to the byte. Any other undefined byte keeps
    // its escape.
    for (int b = 0; b < 256; ++b) {
        if (defined[b])
            continue;
        const char16_t code = (b >= 0x80 && b <= 0x9F && m_charToByte[std::size_t(b)] < 0)
                                  ? char16_t(b)
                                  : char16_t(EscapeBase + char32_t(b));
        m_byteToChar[b] = code;
        m_charToByte[code] = short(b);
    }
}

bool CodePage::keepsAscii() const
{
    const std::lock_guard lock(m_iconvLock);
    for (int c = 0; c < 0x80; ++c) {
        const char byte = char(c);
        char32_t code = 0;
        std::size_t used = 0;
        std::string back;
        if (!decodeOne(std::string_view(&byte, 1), code, used) || code != char32_t(c) ||
            !encodeOne(char32_t(c), back) || back != std::string(1, byte))
            return false;
    }
    return true;
}

QString CodePage::decode(std::string_view bytes) const
{
    QString text;
    if (m_singleByte) {
        text.resize(qsizetype(bytes.size()));
        QChar *out = text.data();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            out[i] = QChar(m_byteToChar[static_cast<unsigned char>(bytes[i])]);
        return text;
    }
    const std::lock_guard lock(m_iconvLock);
    text.reserve(qsizetype(bytes.size()));
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t code = 0;
        std::size_t used = 0;
        if (!decodeOne(bytes.substr(pos), code, used)) {
            code = EscapeBase + static_cast<unsigned char>(bytes[pos]);
            used = 1;
        }
        if (QChar::requiresSurrogates(code)) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(char16_t(code)));
        }
        pos += used;
    }
    return text;
}

std::string CodePage::encode(const QString &text, bool *exact) const
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    if (exact)
        *exact = true;
    const auto unknown = [&] {
        bytes += '?';
        if (exact)
            *exact = false;
    };
    if (m_singleByte) {
        for (const QChar c : text) {
            const short b = m_charToByte[c.unicode()];
            if (b >= 0)
                bytes += char(b);
            else
                unknown();
        }
        return bytes;
    }
    const std::lock_guard lock(m_iconvLock);
    std::string one;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (isEscape(code))
            bytes += char(code - EscapeBase);
        else if (!QChar::isSurrogate(code) && encodeOne(code, one))
            bytes += one;
        else
            unknown();
    }
    return bytes;
}

ChosenCodePage CodePageFromEnvironment()
{
    const char *name = std::getenv("ARVSET_CODEPAGE");
    if (!name || !*name)
        return {std::make_unique<CodePage>(CodePage::DefaultName), {}};
    try {
        auto page = std::make_unique<CodePage>(name);
        if (page->keepsAscii())
            return {std::move(page), {}};
    } catch (const std::exception &) {
    }
    // One line for both: a page that does not keep ASCII is no more usable than an unknown one.
    return {std::make_unique<CodePage>(CodePage::DefaultName),
            std::string("ARVSet: the code page \"") + name +
                "\" of ARVSET_CODEPAGE is not known, or does not keep ASCII as one byte a character; "
                "using " +
                CodePage::DefaultName + "."};
}

const CodePage &CurrentCodePage()
{
    static const std::unique_ptr<CodePage> page = [] {
        ChosenCodePage chosen = CodePageFromEnvironment();
        if (!chosen.warning.empty())
            std::fprintf(stderr, "%s\n", chosen.warning.c_str());
        return std::move(chosen.page);
    }();
    return *page;
}
