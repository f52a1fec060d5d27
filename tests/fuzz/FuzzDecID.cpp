// Operator password texts of any content: decoding never fails unexpectedly, and an encoded
// password decodes to itself.

#include "OperatorPassword.h"
#include "ProgramDir.h"
#include "Records.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ProgramDir.clear(); // no program folder: the decoder's log lines go nowhere
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> decoded = DecID(text);
    if (decoded && decoded->size() != (size >= 5 ? (size - 5) / 3 : 0))
        std::abort();
    if (DecID(EncodeID(text, "01234")) != text)
        std::abort();
    return 0;
}
