/*
 * Tests DecID, which turns an encoded text into a password or, on failure, logs why and returns
 * nothing. The cases are fixed, and a round-trip check confirms that DecID undoes EncodeID for
 * random passwords.
 */
#include "OperatorPassword.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using DecIdLog = ProgramDirTest;

// One decoding case; PrintTo makes gtest show the case name instead of the raw bytes.
struct DecIdCase
{
    const char *name;
    std::string text;
    std::optional<std::string> password; // nothing: the decoding fails
    std::string logLine;                 // what a failed decoding logs
    friend void PrintTo(const DecIdCase &c, std::ostream *os) { *os << c.name; }
};

class DecIdDecoding : public DecIdLog, public ::testing::WithParamInterface<DecIdCase>
{
};

// Among the cases, the empty text and a seven-character one decode to an empty password. A group
// that goes below zero wraps, so 001 minus 3 gives 254, and $41 is read as hex 0x41. A group that
// is not a number fails and logs that group.
TEST_P(DecIdDecoding, decodes)
{
    const DecIdCase c = GetParam();
    EXPECT_EQ(DecID(c.text), c.password);
    // A successful decoding logs nothing, so ARVSet.log must not even exist; a failed one logs
    // exactly the case's line.
    if (c.password) {
        EXPECT_FALSE(folder.exists("ARVSet.log"));
    } else {
        EXPECT_EQ(folder.logMessages(), std::vector<std::string>{c.logLine});
    }
}

// Key "12345": k0..k4 = 2, 3, 4, 5, 6; groups use k1, k2, k3, k4, k0, k1, ...
INSTANTIATE_TEST_SUITE_P(
    Cases, DecIdDecoding,
    ::testing::Values(DecIdCase{"empty", "", "", ""}, DecIdCase{"sevenCharacters", "1230045", "", ""},
                      DecIdCase{"oneGroup", "12306845", "A", ""},             // 68 - 3
                      DecIdCase{"twoGroups", "12306806945", "AA", ""},        // 69 - 4
                      DecIdCase{"leftoverIgnored", "123068069745", "AA", ""}, // body of 7
                      DecIdCase{"sixGroups", "12306806907007106706845", "AAAAAA", ""},
                      DecIdCase{"wrapsBelowZero", "12300145", std::string(1, char(254)), ""},
                      DecIdCase{"blanksAndHex", "123 68$4145", std::string("A") + char(0x41 - 4), ""},
                      DecIdCase{"badGroup", "12306AB45", std::nullopt,
                                "<DecID>:'06A' is not a valid integer value"},
                      DecIdCase{"badSecondGroup", "1230680-945", std::nullopt,
                                "<DecID>:'0-9' is not a valid integer value"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecIdEncoding, encoderRoundTrips)
{
    std::mt19937 random(7);
    for (int run = 0; run < 200; ++run) {
        std::string password;
        // Lengths run from 0 to 39 and bytes from 1 to 255, so no zero byte is generated; the
        // fixed seed makes the runs repeatable.
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            password += char(1 + random() % 255);
        const std::optional<std::string> decoded = DecID(EncodeID(password));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, password);
    }
    // With the key given explicitly, the output matches the twoGroups decoding case byte for byte.
    EXPECT_EQ(EncodeID("AA", "12345"), "12306806945");
}

} // namespace
