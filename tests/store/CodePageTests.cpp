/*
 * Tests conversion between byte strings and QString through a CodePage. For several pages, every
 * byte value and a fixed set of random byte strings must survive decode then encode unchanged.
 * Other tests check the default page's characters, the '?' put in place of a character the page
 * cannot hold together with a cleared exact flag, and the ToQString and FromQString helpers. They
 * also check how the page is chosen from ARVSET_CODEPAGE, falling back to the default with a
 * one-line warning; TearDown unsets the variable so no case passes its page on to the next.
 */
#include "CodePage.h"
#include "Text.h"

#include "StoreSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Builds the 256 bytes 0x00 to 0xFF in order, NUL included, which the string keeps because each
// byte is appended as a char.
std::string everyByte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Byte strings that hit the pages' multibyte sequences and their broken halves.
std::vector<std::string> sampleBytes()
{
    std::vector<std::string> samples = {
        everyByte(),        "M\xC3\xBCller",           "\xC3", "\xE3\x81", "\x82\xA0\x82", "\x1B$B",
        "\xED\x40\xFA\x5C", "\xF0\x9F\x98\x80\xF0\x9F"};
    // The fixed seed 7 gives the same 200 strings on every run, so a failing sample printed by the
    // test can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 11, so an empty string can be among the samples.
        std::string bytes(std::size_t(random() % 12), '\0');
        for (char &c : bytes)
            c = char(random() % 256);
        samples.push_back(bytes);
    }
    return samples;
}

class CodePageRoundTrip : public ::testing::TestWithParam<const char *>
{
};

// Both the exact flag and a byte-equal result are required, even for broken multibyte halves, so
// decode must keep bytes it cannot read in a form that encode gives back.
TEST_P(CodePageRoundTrip, everyByteStringSurvivesDecodeAndEncode)
{
    const CodePage page(GetParam());
    for (const std::string &bytes : sampleBytes()) {
        // Starts false so the check passes only if encode sets it to true.
        bool exact = false;
        EXPECT_EQ(page.encode(page.decode(bytes), &exact), bytes) << testing::PrintToString(bytes);
        EXPECT_TRUE(exact);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageRoundTrip,
                         ::testing::Values("WINDOWS-1252", "ISO-8859-5", "CP437", "UTF-8", "CP932", "GB18030",
                                           "ISO-2022-JP"),
                         [](const auto &info) { return TestCaseName(info.index, info.param); });

TEST(CodePage, windows1252ShowsItsCharacters)
{
    const CodePage page(CodePage::DefaultName);
    EXPECT_TRUE(page.singleByte());
    EXPECT_EQ(page.decode("\x4D\xFC\x6C\x6C\x65\x72"), QString::fromUtf8("M\u00fcller"));
    EXPECT_EQ(page.decode("\x80\x9F\xFF"), QString::fromUtf8("\u20ac\u0178\u00ff"));
    // The five bytes the page leaves undefined show as the C1 controls of the same number.
    EXPECT_EQ(page.decode("\x81\x8D\x8F\x90\x9D"), QString::fromUtf8("\u0081\u008d\u008f\u0090\u009d"));
    EXPECT_EQ(page.encode(QString::fromUtf8("M\u00fcller \u20ac")), "M\xFCller \x80");
}

TEST(CodePage, characterThePageCannotHoldIsReported)
{
    const CodePage page(CodePage::DefaultName);
    // Starts true so the test sees encode clear it.
    bool exact = true;
    // The two characters the page lacks each become one '?', so four characters give the four
    // bytes "a?b?".
    EXPECT_EQ(page.encode(QString::fromUtf8("a\u0142b\u4e2d"), &exact), "a?b?");
    EXPECT_FALSE(exact);
}

TEST(CodePage, textsCrossToQtThroughThePage)
{
    EXPECT_EQ(ToQString("\x4D\xFC\x6C\x6C\x65\x72"), QString::fromUtf8("M\u00fcller"));
    EXPECT_EQ(FromQString(ToQString(everyByte())), everyByte());
    // An empty optional, not '?' substitution, when any character does not fit the page.
    EXPECT_FALSE(FromQStringExactly(QString::fromUtf8("\u0142")));
    const std::optional<std::string> bytes = FromQStringExactly(QString::fromUtf8("\u00fc"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "\xFC");
}

struct EnvironmentCase
{
    // A null value leaves the variable unset, a case apart from "" set empty; both expect the
    // default page with no warning.
    const char *value; // nullptr: unset
    const char *page;
    bool warned;
    friend void PrintTo(const EnvironmentCase &c, std::ostream *os) { *os << (c.value ? c.value : "unset"); }
};

class CodePageEnvironment : public ::testing::TestWithParam<EnvironmentCase>
{
protected:
    void TearDown() override { qunsetenv("ARVSET_CODEPAGE"); }
};

TEST_P(CodePageEnvironment, choosesThePageOrFallsBackWithAWarning)
{
    const EnvironmentCase c = GetParam();
    if (c.value)
        qputenv("ARVSET_CODEPAGE", c.value);
    else
        qunsetenv("ARVSET_CODEPAGE");
    const auto [page, warning] = CodePageFromEnvironment();
    EXPECT_EQ(page->name(), c.page);
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
    if (c.warned) {
        // The same one line as for a name iconv does not know, but for the name itself.
        const std::string name = c.value;
        ASSERT_NE(warning.find(name), std::string::npos) << warning;
        // The unknown-name warning, with that name swapped for the tested one, must equal the
        // tested warning, so pages that are known but unusable warn in exactly the same words.
        qputenv("ARVSET_CODEPAGE", "NO-SUCH-PAGE-42");
        std::string unknown = CodePageFromEnvironment().warning;
        // 15 is the length of "NO-SUCH-PAGE-42".
        EXPECT_EQ(warning, unknown.replace(unknown.find("NO-SUCH-PAGE-42"), 15, name));
        EXPECT_EQ(warning.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CodePageEnvironment,
                         ::testing::Values(EnvironmentCase{nullptr, "WINDOWS-1252", false},
                                           EnvironmentCase{"", "WINDOWS-1252", false},
                                           EnvironmentCase{"ISO-8859-5", "ISO-8859-5", false},
                                           EnvironmentCase{"WINDOWS-1252", "WINDOWS-1252", false},
                                           EnvironmentCase{"CP932", "CP932", false},
                                           EnvironmentCase{"GB18030", "GB18030", false},
                                           EnvironmentCase{"NO-SUCH-PAGE-42", "WINDOWS-1252", true},
                                           // Known to iconv, but ASCII is not one byte of its own
                                           // value in them.
                                           EnvironmentCase{"UTF-16", "WINDOWS-1252", true},
                                           EnvironmentCase{"UCS-2", "WINDOWS-1252", true},
                                           EnvironmentCase{"IBM037", "WINDOWS-1252", true}),
                         [](const auto &info) {
                             // The unset case is named "unset" because a null value cannot form
                             // the name.
                             return TestCaseName(info.index, info.param.value ? info.param.value : "unset");
                         });

TEST(CodePage, multibytePageLimitsThePasswordInBytes)
{
    const CodePage page("UTF-8");
    EXPECT_FALSE(page.singleByte());
    // "Müller" has 6 characters, but ü takes two bytes in UTF-8: 1 + 2 + 4 = 7 bytes.
    EXPECT_EQ(page.encode(QString::fromUtf8("M\u00fcller")).size(), 7u);
}

} // namespace
