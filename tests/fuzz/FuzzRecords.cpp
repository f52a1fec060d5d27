// Record files of any content: decoding never reads outside the record, and what it decodes
// survives a write and a read.

#include "Records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < RecordSize)
        return 0; // the readers refuse a file shorter than one record
    Record record;
    std::memcpy(record.data(), data, RecordSize);
    const RecordTexts texts = DecodeRecord(record);
    if (texts.a.size() > RecordTextMax || texts.b.size() > RecordTextMax)
        std::abort();
    try {
        const RecordTexts again = DecodeRecord(EncodeRecord(texts.a, texts.b));
        if (again.a != texts.a || again.b != texts.b)
            std::abort();
    } catch (const std::exception &) {
        // No base from 3 to 34 keeps these texts: the writer refuses them, which is allowed.
    }
    return 0;
}
