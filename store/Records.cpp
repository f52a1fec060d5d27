#include "Records.h"

#include "AtomicWrite.h"
#include "CodePage.h"
#include "Failure.h"
#include "FolderFile.h"
#include "Log.h"
#include "ProgramDir.h"
#include "Text.h"

#include <QRandomGenerator>
#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t TextAOffset = 2; // slot i of text A: b + 3i - 1
constexpr std::size_t TextBOffset = 98;

std::string decodeText(const Record &record, std::size_t firstSlot)
{
    const unsigned base = record[1];
    std::string text;
    for (unsigned i = 1; i <= RecordTextMax; ++i) {
        const std::uint8_t stored = record[base + firstSlot + 3 * (i - 1)];
        if (stored == 0)
            break;
        text += char((stored + base + i) & 0xFF);
    }
    return text;
}

void encodeText(Record &record, unsigned base, std::size_t firstSlot, const std::string &text)
{
    for (unsigned i = 1; i <= text.size(); ++i)
        record[base + firstSlot + 3 * (i - 1)] = std::uint8_t((std::uint8_t(text[i - 1]) - base - i) & 0xFF);
    // A full text needs no end mark, and text B begins where the mark of a full text A would go.
    if (text.size() < RecordTextMax)
        record[base + firstSlot + 3 * text.size()] = 0;
}

bool baseKeepsText(unsigned base, const std::string &text)
{
    for (unsigned i = 1; i <= text.size(); ++i) {
        if (((std::uint8_t(text[i - 1]) - base - i) & 0xFF) == 0)
            return false;
    }
    return true;
}

void checkLength(const std::string &text, const char *what)
{
    if (text.size() > RecordTextMax)
        throw Failure(std::string(what) + " is longer than 32 characters.");
}

} // namespace

RecordTexts DecodeRecord(const Record &record)
{
    return {decodeText(record, TextAOffset), decodeText(record, TextBOffset)};
}

Record EncodeRecord(const std::string &a, const std::string &b)
{
    checkLength(a, "The text");
    checkLength(b, "The password");
    std::vector<unsigned> bases;
    for (unsigned base = 3; base <= 34; ++base) {
        if (baseKeepsText(base, a) && baseKeepsText(base, b))
            bases.push_back(base);
    }
    if (bases.empty())
        throw Failure("The text cannot be scrambled; change a character.");

    auto *random = QRandomGenerator::system();
    // The filler in one draw: a draw per byte costs a system call each.
    std::array<quint32, RecordSize> noise;
    random->fillRange(noise.data(), qsizetype(noise.size()));
    Record record;
    for (std::size_t i = 0; i < RecordSize; ++i)
        record[i] = std::uint8_t(noise[i] % 255);
    const unsigned base = bases[random->bounded(quint32(bases.size()))];
    record[1] = std::uint8_t(base);
    encodeText(record, base, TextAOffset, a);
    encodeText(record, base, TextBOffset, b);
    return record;
}

std::optional<Record> ReadRecordFile(const std::string &path)
{
    const FolderFile file(path, FolderFile::Access::Read);
    if (!file.isOpen()) {
        if (file.failure().find(path) == 0)
            ReportReadAsMissing(file.failure() + "; it is read as missing");
        return std::nullopt;
    }
    // The record's bytes and no more, whatever the file holds.
    std::string bytes;
    bool more = false;
    if (!file.readUpTo(RecordSize, bytes, more) || bytes.size() != RecordSize)
        return std::nullopt;
    Record record;
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

void WriteRecordFile(const std::string &path, const Record &record)
{
    // Both record files hold a secret (a mail password, database credentials).
    WriteFileAtomically(path, std::string(reinterpret_cast<const char *>(record.data()), record.size()),
                        NewFileAccess::Secret);
}

std::optional<std::string> ReadMailPassword()
{
    const std::optional<Record> record = ReadRecordFile(ProgramFile("_IMail.$$$"));
    if (!record)
        return std::nullopt;
    return DecodeRecord(*record).a;
}

void WriteMailPassword(const std::string &password)
{
    // The main program reads only the first 32 slots of one byte each, so a longer password
    // cannot be kept. On a single-byte code page that is 32 characters; on a multibyte one a
    // character may take several of the slots, and the limit is on the bytes.
    if (password.size() > RecordTextMax) {
        if (CurrentCodePage().singleByte())
            throw Failure("The password is longer than 32 characters.");
        throw Failure("The password takes more than the 32 bytes the file holds in code page " +
                      CurrentCodePage().name() + ".");
    }
    WriteRecordFile(ProgramFile("_IMail.$$$"), EncodeRecord(password, std::string()));
}

std::optional<Credentials> ReadCredentialFile(const std::string &path)
{
    const std::optional<Record> record = ReadRecordFile(path);
    if (!record)
        return std::nullopt;
    const RecordTexts texts = DecodeRecord(*record);
    Credentials credentials;
    credentials.userName = texts.a;
    if (!texts.b.empty())
        credentials.password = texts.b;
    return credentials;
}

void WriteCredentialFile(const std::string &path, const std::string &userName, const std::string &password)
{
    checkLength(userName, "The user name");
    WriteRecordFile(path, EncodeRecord(userName, password));
}
