// Byte strings of any content: decoding them with a code page and encoding the text again gives
// the same bytes, on the default single-byte page and on multibyte ones (the first byte picks).

#include "CodePage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const CodePage windows(CodePage::DefaultName);
    static const CodePage utf8("UTF-8");
    static const CodePage japanese("CP932");
    if (size == 0)
        return 0;
    const CodePage *pages[] = {&windows, &windows, &utf8, &japanese};
    const CodePage &page = *pages[data[0] % 4];
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    bool exact = false;
    if (page.encode(page.decode(bytes), &exact) != bytes || !exact)
        std::abort();
    return 0;
}
