/*
 * Checks the integer reading of text and the ASCII-only case helpers. TryStrToInt and StrToInt are
 * held to the same cases: where one gives a value the other must give the same value, and where
 * TryStrToInt gives none, StrToInt must throw a ConvertError naming the quoted text.
 */
#include "Failure.h"
#include "Text.h"

#include "StoreSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct IntCase
{
    const char *text;
    // No value means the text must be refused.
    std::optional<std::int32_t> expected;
    friend void PrintTo(const IntCase &c, std::ostream *os) { *os << c.text; }
};

class IntegerConversion : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(IntegerConversion, convertsOrRejects)
{
    const IntCase c = GetParam();
    EXPECT_EQ(TryStrToInt(c.text), c.expected) << "text: '" << c.text << "'";
    if (c.expected) {
        EXPECT_EQ(StrToInt(c.text), *c.expected);
    } else {
        try {
            StrToInt(c.text);
            // Only a ConvertError is caught, so any other exception also fails the test.
            FAIL() << "no failure for '" << c.text << "'";
        } catch (const ConvertError &failure) {
            EXPECT_EQ(std::string(failure.what()),
                      std::string("'") + c.text + "' is not a valid integer value");
        }
    }
}

// Leading blanks are allowed and trailing ones are not. A sign may only come before decimal
// digits. Hex may start with $, x, X or 0x, and up to eight hex digits wrap around, so "$FFFFFFFF"
// gives -1. Decimal values outside the int32 range are refused. Names come from TestCaseName
// because the texts are not valid names.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerConversion,
    ::testing::Values(IntCase{"0", 0}, IntCase{"42", 42}, IntCase{"00012", 12}, IntCase{"  7", 7},
                      IntCase{"\t7", 7}, IntCase{"+5", 5}, IntCase{"-5", -5}, IntCase{" -12", -12},
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", INT32_MIN},
                      IntCase{"2147483648", std::nullopt}, IntCase{"-2147483649", std::nullopt},
                      IntCase{"99999999999999999999", std::nullopt}, IntCase{"$10", 16}, IntCase{"x1f", 31},
                      IntCase{"X1F", 31}, IntCase{"0x10", 16}, IntCase{"0X10", 16}, IntCase{"  $ff", 255},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"0x80000000", INT32_MIN},
                      IntCase{"$123456789", std::nullopt}, IntCase{"$", std::nullopt},
                      IntCase{"0x", std::nullopt}, IntCase{"-$10", std::nullopt},
                      IntCase{"+0x10", std::nullopt}, IntCase{"$1G", std::nullopt}, IntCase{"", std::nullopt},
                      IntCase{"   ", std::nullopt}, IntCase{"-", std::nullopt}, IntCase{"+", std::nullopt},
                      IntCase{"12a", std::nullopt}, IntCase{"5 ", std::nullopt}, IntCase{"1 2", std::nullopt},
                      IntCase{"A", std::nullopt}, IntCase{"1.5", std::nullopt}, IntCase{"--1", std::nullopt}),
    [](const auto &info) { return TestCaseName(info.index, info.param.text); });

TEST(UpperCaseAscii, changesOnlyAsciiLetters)
{
    // Bytes above 127 pass through unchanged.
    EXPECT_EQ(UpperCaseAscii("abc xyz 123 \xe9\xfc"), "ABC XYZ 123 \xe9\xfc");
}

TEST(EqualsIgnoringAsciiCase, matchesAsciiCaseOnly)
{
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Arvola.ini", "ARVOLA.INI"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Arvola.ini", "Arvola.in"));
    // These two differ only outside ASCII, so they do not match.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xe9", "\xc9"));
}

} // namespace
