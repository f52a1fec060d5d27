#include "Failure.h"
#include "IniFile.h"
#include "ProgramDir.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ReadCase
{
    const char *name;
    std::string content;
    std::string section;
    std::string key;
    std::string def;
    std::string expected;
    friend void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }
};

class IniRead : public ::testing::TestWithParam<ReadCase>
{
protected:
    ProgramFolder folder;
};

TEST_P(IniRead, readsAsTheWorkstationDoes)
{
    const ReadCase c = GetParam();
    folder.write("test.ini", c.content);
    EXPECT_EQ(IniFile(folder.path("test.ini")).ReadString(c.section, c.key, c.def), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[Email]\r\nHost=mail.local\r\n", "Email", "Host", "d", "mail.local"},
        ReadCase{"lfOnly", "[Email]\nHost=mail.local\n", "Email", "Host", "d", "mail.local"},
        ReadCase{"crOnly", "[Email]\rHost=mail.local\r", "Email", "Host", "d", "mail.local"},
        ReadCase{"noFinalLineEnd", "[Email]\r\nHost=mail.local", "Email", "Host", "d", "mail.local"},
        ReadCase{"caseOfNames", "[email]\r\nHOST=x\r\n", "EMAIL", "host", "d", "x"},
        ReadCase{"blanksTrimmed", "  [ Email ]  \r\n\t Host  =  spaced value \t\r\n", " Email", "Host ", "d",
                 "spaced value"},
        ReadCase{"byteOrderMark", "\xEF\xBB\xBF[Email]\r\nHost=bom\r\n", "Email", "Host", "d", "bom"},
        ReadCase{"textAfterHeader", "[Email] comment\r\nHost=x\r\n", "Email", "Host", "d", "x"},
        ReadCase{"lastBracketEndsName", "[Comm [1]] x\r\nKey=v\r\n", "Comm [1]", "Key", "d", "v"},
        ReadCase{"bracketWithoutCloseIsNoHeader", "[Email]\r\n[Other\r\nHost=still\r\n", "Email", "Host", "d",
                 "still"},
        ReadCase{"emptyValue", "[Email]\r\nHost=\r\n", "Email", "Host", "default", ""},
        ReadCase{"missingKey", "[Email]\r\nPort=25\r\n", "Email", "Host", "default  ", "default"},
        ReadCase{"missingSection", "[Other]\r\nHost=x\r\n", "Email", "Host", "def ", "def"},
        ReadCase{"missingFileReadsEmpty", "", "Email", "Host", "def", "def"},
        ReadCase{"noEqualsGivesDefault", "[Email]\r\nHost\r\nHost=later\r\n", "Email", "Host", "def", "def"},
        ReadCase{"firstKeyWins", "[Email]\r\nHost=first\r\nhost=second\r\n", "Email", "Host", "d", "first"},
        ReadCase{"firstSectionWins", "[Email]\r\nPort=1\r\n[Email]\r\nHost=second\r\n", "Email", "Host", "d",
                 "d"},
        ReadCase{"splitAtFirstEquals", "[Email]\r\nHost=a=b\r\n", "Email", "Host", "d", "a=b"},
        ReadCase{"doubleQuotes", "[Email]\r\nHost=\"quoted\"\r\n", "Email", "Host", "d", "quoted"},
        ReadCase{"singleQuotes", "[Email]\r\nHost='quoted'\r\n", "Email", "Host", "d", "quoted"},
        ReadCase{"mixedQuotesStay", "[Email]\r\nHost='quoted\"\r\n", "Email", "Host", "d", "'quoted\""},
        ReadCase{"loneQuoteStays", "[Email]\r\nHost=\"\r\n", "Email", "Host", "d", "\""},
        ReadCase{"semicolonLinesAreKeys", "[Email]\r\n;Host=commented\r\n", "Email", ";Host", "d",
                 "commented"},
        ReadCase{"noSections", "Host=x\r\n", "Email", "Host", "d", "d"},
        ReadCase{"longValueCut", "[E]\r\nK=" + std::string(3000, 'v') + "\r\n", "E", "K", "d",
                 std::string(2047, 'v')},
        ReadCase{"binaryGarbage", std::string("\0\x01\xff\x02\r\n[E]\r\n\x7f\x80=x\r\nK=v\r\n", 22), "E", "K",
                 "d", "v"}),
    [](const auto &info) { return std::string(info.param.name); });

struct BoolCase
{
    const char *value;
    bool def;
    bool expected;
    friend void PrintTo(const BoolCase &c, std::ostream *os) { *os << c.value; }
};

class IniBool : public ::testing::TestWithParam<BoolCase>
{
protected:
    ProgramFolder folder;
};

TEST_P(IniBool, readsAnIntegerOrTheDefault)
{
    const BoolCase c = GetParam();
    folder.write("test.ini", std::string("[Options]\r\nInternational=") + c.value + "\r\n");
    EXPECT_EQ(IniFile(folder.path("test.ini")).ReadBool("Options", "international", c.def), c.expected)
        << "value '" << c.value << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, IniBool,
                         ::testing::Values(BoolCase{"1", false, true}, BoolCase{"0", true, false},
                                           BoolCase{"2", false, true}, BoolCase{"-1", false, true},
                                           BoolCase{"0x10", false, true}, BoolCase{"0x0", true, false},
                                           BoolCase{"", true, true}, BoolCase{"", false, false},
                                           BoolCase{"yes", false, false}, BoolCase{"yes", true, true},
                                           BoolCase{"1a", false, false}),
                         [](const auto &info) { return TestCaseName(info.index, info.param.value); });

struct WriteCase
{
    const char *name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
    friend void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }
};

class IniWrite : public ::testing::TestWithParam<WriteCase>
{
protected:
    ProgramFolder folder;
};

TEST_P(IniWrite, changesOnlyWhatItWrites)
{
    const WriteCase c = GetParam();
    if (!c.before.empty())
        folder.write("test.ini", c.before);
    IniFile ini(folder.path("test.ini"));
    ini.WriteString(c.section, c.key, c.value);
    ini.save();
    EXPECT_EQ(folder.read("test.ini"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"createsMissingFile", "", "Email", "Host", "mail", "[Email]\r\nHost=mail\r\n"},
        WriteCase{"replacesInPlaceKeepingSpelling", "; top\r\n[EMAIL]\r\n  HOST = old \r\nPort=25\r\n",
                  "Email", "host", "new", "; top\r\n[EMAIL]\r\nHOST=new\r\nPort=25\r\n"},
        WriteCase{"keepsOtherLineEnds", "[A]\nx=1\n[Email]\nHost=old\n", "Email", "Host", "new",
                  "[A]\nx=1\n[Email]\nHost=new\n"},
        WriteCase{"addsAfterLastNonBlankLineOfSection", "[Email]\r\nPort=25\r\n\r\n[Other]\r\nk=v\r\n",
                  "Email", "Host", "h", "[Email]\r\nPort=25\r\nHost=h\r\n\r\n[Other]\r\nk=v\r\n"},
        WriteCase{"addsToFirstOfDuplicateSections", "[Email]\r\nA=1\r\n[Email]\r\nHost=x\r\n", "Email",
                  "Host", "y", "[Email]\r\nA=1\r\nHost=y\r\n[Email]\r\nHost=x\r\n"},
        WriteCase{"addsSectionAtEnd", "[Other]\r\nk=v", "Email", "Host", "h",
                  "[Other]\r\nk=v\r\n[Email]\r\nHost=h\r\n"},
        WriteCase{"dropsLeadingBlanksOfValue", "", "E", "K", "   v ", "[E]\r\nK=v \r\n"},
        WriteCase{"keyWithoutEqualsGetsValue", "[E]\r\nK\r\n", "E", "K", "v", "[E]\r\nK=v\r\n"},
        WriteCase{"keepsByteOrderMark", "\xEF\xBB\xBF[E]\r\nK=1\r\n", "E", "K", "2",
                  "\xEF\xBB\xBF[E]\r\nK=2\r\n"},
        WriteCase{"lineBreakInValueCannotForgeKeys", "", "E", "K", "a\r\n[X]\r\nY=1",
                  "[E]\r\nK=a  [X]  Y=1\r\n"},
        WriteCase{"emptyValue", "[E]\r\nK=1\r\n", "E", "K", "", "[E]\r\nK=\r\n"},
        WriteCase{"changesOnlyTheFirstOfATwiceWrittenKey", "[E]\r\nK=1\r\nk=2\r\n", "E", "K", "3",
                  "[E]\r\nK=3\r\nk=2\r\n"},
        WriteCase{"addsToASectionWhoseLastLineHasNoEnd", "[E]\r\nA=1", "E", "B", "2",
                  "[E]\r\nA=1\r\nB=2\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IniFileSave, writesCollectedValuesOnceAndBooleansAsDigits)
{
    ProgramFolder folder;
    IniFile ini(folder.path("test.ini"));
    ini.WriteBool("Email", "UseIMail", true);
    ini.WriteBool("Options", "International", false);
    EXPECT_FALSE(folder.exists("test.ini"));
    ini.save();
    EXPECT_EQ(folder.read("test.ini"), "[Email]\r\nUseIMail=1\r\n[Options]\r\nInternational=0\r\n");
}

TEST(IniFileSave, readingOnlyWritesNothing)
{
    ProgramFolder folder;
    IniFile ini(folder.path("test.ini"));
    ini.ReadString("E", "K", "d");
    ini.save();
    EXPECT_FALSE(folder.exists("test.ini"));
}

TEST(IniFileSave, failedSaveNamesThePathAndKeepsTheFile)
{
    ProgramFolder folder;
    const std::string before = "[Email]\r\nHost=old\r\n";
    folder.write("Kestrin.Ini", before);
    for (const std::string &readOnly : {folder.path("Kestrin.Ini"), folder.dir()}) {
        ReadOnlyGuard guard(readOnly);
        IniFile ini(folder.path("Kestrin.Ini"));
        ini.WriteString("Email", "Host", "new");
        try {
            ini.save();
            FAIL() << "saved over a read-only " << readOnly;
        } catch (const Failure &failure) {
            EXPECT_EQ(std::string(failure.what()), "Unable to write to " + folder.path("Kestrin.Ini"));
        }
        EXPECT_EQ(folder.read("Kestrin.Ini"), before);
    }
}

TEST(ProgramFiles, namesResolveIgnoringCase)
{
    ProgramFolder folder;
    folder.write("ARVOLA.INI", "[Email]\r\nHost=upper\r\n");
    EXPECT_EQ(ResolveFileName(folder.dir(), "Arvola.ini"), folder.path("ARVOLA.INI"));
    EXPECT_EQ(ResolveFileName(folder.dir(), "Arvola.Ini"), folder.path("ARVOLA.INI"));
    EXPECT_EQ(ResolveFileName(folder.dir(), "Kestrin.Ini"), folder.path("Kestrin.Ini"));
    EXPECT_EQ(IniFile(ResolveFileName(folder.dir(), "arvola.ini")).ReadString("email", "host", ""), "upper");
}

TEST(ProgramFiles, everySpellingResolvesToTheFirstMatchInByteOrder)
{
    ProgramFolder folder;
    folder.write("arvola.ini", "[Email]\r\nHost=lower\r\n");
    folder.write("Arvola.ini", "[Email]\r\nHost=load\r\n");
    folder.write("Arvola.Ini", "[Email]\r\nHost=save\r\n");
    for (const char *spelling : {"Arvola.ini", "Arvola.Ini", "arvola.ini", "ARVOLA.INI"})
        EXPECT_EQ(ResolveFileName(folder.dir(), spelling), folder.path("Arvola.Ini")) << spelling;
    EXPECT_EQ(ResolveFileName(folder.dir(), "Kestrin.Ini"), folder.path("Kestrin.Ini"))
        << "a new file takes the spelling asked for";
}

TEST(ProgramFiles, onlyRegularFilesResolveNeverLinks)
{
    ProgramFolder folder;
    folder.write("Arvola.ini", "[Email]\r\nHost=file\r\n");
    // Each of these sorts before the file and matches its name ignoring case.
    ASSERT_EQ(::mkdir(folder.path("ARVOLA.INI").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", folder.path("ARVOLA.Ini").c_str()), 0);
    ASSERT_EQ(::mkfifo(folder.path("ARVOLA.ini").c_str(), 0644), 0);
    for (const char *spelling : {"Arvola.ini", "Arvola.Ini", "ARVOLA.INI"})
        EXPECT_EQ(ResolveFileName(folder.dir(), spelling), folder.path("Arvola.ini")) << spelling;
    EXPECT_EQ(IniFile(ResolveFileName(folder.dir(), "Arvola.ini")).ReadString("Email", "Host", ""), "file");
    IniFile save(ResolveFileName(folder.dir(), "Arvola.Ini"));
    save.WriteString("Email", "Host", "saved");
    save.save();
    EXPECT_EQ(folder.read("Arvola.ini"), "[Email]\r\nHost=saved\r\n");

    // A link to a file is not that file: another user of the folder could point it anywhere.
    ASSERT_EQ(::symlink("Arvola.ini", folder.path("ARVOLA.INi").c_str()), 0);
    EXPECT_EQ(ResolveFileName(folder.dir(), "Arvola.ini"), folder.path("Arvola.ini"));
}

TEST(IniFileInMemory, parsesEditsAndSerialisesWithoutTheDisk)
{
    const std::string before = "\xEF\xBB\xBF; c\xFC\r\n[Email]\nHost = old \r\rPort=25\n\n[Other]\r\nk=v";
    IniFile ini = IniFile::FromBytes(before);
    EXPECT_EQ(ini.bytes(), before);
    EXPECT_EQ(ini.ReadString("email", "port", ""), "25");
    ini.WriteString("Email", "Host", "new");
    ini.WriteString("Other", "x", "1");
    EXPECT_EQ(ini.bytes(),
              "\xEF\xBB\xBF; c\xFC\r\n[Email]\nHost=new\r\rPort=25\n\n[Other]\r\nk=v\r\nx=1\r\n");
    EXPECT_EQ(IniFile::FromBytes(ini.bytes()).ReadString("Email", "Host", ""), "new");
}

// Bytes in memory are bounded as a file is: up to MaxBytes they are parsed, past it their settings
// are the defaults (no line offset can wrap).
TEST(IniFileInMemory, bytesPastTheBoundAreTakenAsTheDefaults)
{
    const std::string head = "[Email]\nHost=mine\n;";
    for (const std::size_t size : {IniFile::MaxBytes, IniFile::MaxBytes + 1, std::size_t(8) << 20}) {
        const std::string bytes = head + std::string(size - head.size(), 'x');
        EXPECT_EQ(IniFile::FromBytes(bytes).ReadString("Email", "Host", "default"),
                  size <= IniFile::MaxBytes ? "mine" : "default")
            << size << " bytes";
    }
}

mode_t modeOf(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A file past the bound is none of the product's: its settings are the defaults, and a save
// refuses to replace it, so nothing of it is lost.
TEST(IniFileSave, fileOverTheBoundReadsAsDefaultsAndIsNotSavedOver)
{
    ProgramFolder folder;
    const std::string big = "[Email]\r\nHost=kept\r\n" + std::string(IniFile::MaxBytes, ';');
    folder.write("Arvola.ini", big);
    IniFile ini(folder.path("Arvola.ini"));
    EXPECT_EQ(ini.ReadString("Email", "Host", "default"), "default");
    ini.WriteString("Email", "Host", "new");
    try {
        ini.save();
        ADD_FAILURE() << "saved over a file past the bound";
    } catch (const Failure &failure) {
        EXPECT_EQ(std::string(failure.what()), "Unable to write to " + folder.path("Arvola.ini"));
    }
    EXPECT_EQ(folder.read("Arvola.ini"), big);
}

TEST(IniFileSave, replacedFileKeepsItsMode)
{
    ProgramFolder folder;
    folder.write("Arvola.ini", "[Email]\r\nHost=old\r\n");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        ASSERT_EQ(::chmod(folder.path("Arvola.ini").c_str(), mode), 0);
        IniFile ini(folder.path("Arvola.ini"));
        ini.WriteString("Email", "Host", "new");
        ini.save();
        EXPECT_EQ(modeOf(folder.path("Arvola.ini")), mode);
    }
}

} // namespace
