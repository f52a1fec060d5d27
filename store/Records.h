#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The 1024-byte scrambled record shared with the rest of the product. Byte 1 holds the base b;
// character i (1 to 32) of text A sits at offset b + 3i - 1 as (code - b - i) mod 256, and
// character j of text B at offset b + 96 + 3j - 1 as (code - b - j) mod 256. A text ends at the
// first slot holding 0 or after 32 characters; every other byte is filler.
constexpr std::size_t RecordSize = 1024;
constexpr std::size_t RecordTextMax = 32;
using Record = std::array<std::uint8_t, RecordSize>;

struct RecordTexts
{
    std::string a;
    std::string b;
};

// Decodes both texts of a record, whatever its base (0 to 255).
RecordTexts DecodeRecord(const Record &record);

// Builds a record with random filler and a random base from 3 to 34 under which no character
// of either text is stored as 0. Throws Failure for a text over 32 characters, or when no such
// base exists.
Record EncodeRecord(const std::string &a, const std::string &b);

// Reads the first record of the file, opened for reading only, and nothing past it. Nothing when
// the file is missing, unreadable or shorter than one record, and when it is a link or not a
// regular file (said on standard error and in the log).
std::optional<Record> ReadRecordFile(const std::string &path);

// Replaces the file atomically: a failure leaves the previous file whole. Throws Failure.
void WriteRecordFile(const std::string &path, const Record &record);

// The mail password file, ProgramDir + "_IMail.$$$" (text A only); nothing when the file cannot
// be read as a record.
std::optional<std::string> ReadMailPassword();
void WriteMailPassword(const std::string &password); // throws Failure

// A database login as the program uses it: "NULL" stands for a part that is not given.
struct Credentials
{
    std::string userName = "NULL";
    std::string password = "NULL";
};

// The database credential file: text A the user name, text B the password. Nothing when the file
// cannot be read as a record. Both parts start as "NULL"; the user name is taken even when empty,
// the password only when not empty.
std::optional<Credentials> ReadCredentialFile(const std::string &path);
void WriteCredentialFile(const std::string &path, const std::string &userName, const std::string &password);
