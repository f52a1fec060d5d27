/*
 * Tests the log writer. FormatLogTime lays out a time stamp per locale, and WriteLog appends lines
 * to ARVSet.log in the program folder. WriteLog also turns line breaks into spaces, keeps or drops
 * lines by level, and loses a line it cannot write without throwing.
 */
#include "Log.h"
#include "ProgramDir.h"
#include "StoreSupport.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using LogTest = ProgramDirTest;

TEST(LogTime, usesTheLocaleSeparators)
{
    // The order is always day, month, year, hours, minutes, seconds; only the separators come from
    // the locale, so the United States locale still puts the day first.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(FormatLogTime(when, QLocale(QLocale::German, QLocale::Germany)), "04.03.2026 05:06:07");
    EXPECT_EQ(FormatLogTime(when, QLocale(QLocale::English, QLocale::UnitedKingdom)), "04/03/2026 05:06:07");
    EXPECT_EQ(FormatLogTime(when, QLocale(QLocale::English, QLocale::UnitedStates)), "04/03/2026 05:06:07");
    EXPECT_EQ(FormatLogTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)), QLocale::c()),
              "31/12/2026 23:59:58");
}

TEST(LogTime, timeSeparatorIsTheLocalesToo)
{
    // Finnish times read "5.06": the time separator is a full stop, like the date's.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(FormatLogTime(when, QLocale(QLocale::Finnish, QLocale::Finland)), "04.03.2026 05.06.07");
}

TEST(LogTime, fallsBackWhereTheSeparatorIsNotOneCharacter)
{
    // Hungarian dates read "2026. 03. 04.": the separator ". " has two characters.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // When the date separator is longer than one character, both separators fall back to / and :,
    // the same as the C locale gives.
    EXPECT_EQ(FormatLogTime(when, QLocale(QLocale::Hungarian, QLocale::Hungary)), "04/03/2026 05:06:07");
}

TEST_F(LogTest, firstLineCreatesTheFileAndTwoRunsAppend)
{
    WriteLog(999, "--- Started 1.0.0.9");
    WriteLog(999, "--- End ---");
    WriteLog(999, "--- Started 1.0.0.9");
    const std::string log = folder.read("ARVSet.log");
    EXPECT_EQ(folder.logMessages(),
              (std::vector<std::string>{"--- Started 1.0.0.9", "--- End ---", "--- Started 1.0.0.9"}));
    // Each line is a 19-character stamp, a space, the message and CR LF. With messages of 19, 11
    // and 19 characters that is 3 * 20 + 49 + 3 * 2 = 115 bytes.
    EXPECT_EQ(log.size(), 3 * 20 + 19 + 11 + 19 + 3 * 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // The stamp follows the machine's own locale, whatever it is.
    const std::string stamp = FormatLogTime(QDateTime::currentDateTime(), QLocale::system());
    // Index 2 is the first date separator and index 13 the first time separator, as in 04.03.2026
    // 05:06:07; only separators are compared because the digits may change between the two calls.
    EXPECT_EQ(log[2], stamp[2]);
    EXPECT_EQ(log[13], stamp[13]);
}

TEST_F(LogTest, lineBreaksInAMessageBecomeSpaces)
{
    // CR LF becomes one space and a lone CR or LF one space each, so \n\n gives two spaces and the
    // final \n a trailing one; the tab is kept.
    WriteLog(999, "DB:could not connect\n\tIs the server running?\r\nCR LF\rCR\n\nend\n");
    WriteLog(999, "next");
    EXPECT_EQ(
        folder.logMessages(),
        (std::vector<std::string>{"DB:could not connect \tIs the server running? CR LF CR  end ", "next"}));
    const std::string log = folder.read("ARVSet.log");
    // Only the two line endings that WriteLog adds remain in the file.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2);
}

TEST_F(LogTest, levelsOtherThan999AreBelowNoThreshold)
{
    // The test expects levels 0 and 1000 to be dropped while -1 and 999 are written.
    WriteLog(0, "dropped");
    WriteLog(1000, "dropped");
    WriteLog(-1, "kept");
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"kept"}));
}

TEST_F(LogTest, readOnlyLogLosesTheLineSilently)
{
    WriteLog(999, "before");
    {
        ReadOnlyGuard readOnly(folder.path("ARVSet.log"));
        WriteLog(999, "lost");
    }
    EXPECT_EQ(folder.logMessages(), (std::vector<std::string>{"before"}));
}

TEST_F(LogTest, missingDirectoryOrDirectoryInPlaceLosesTheLine)
{
    {
        // For this scope the program folder points at a subfolder that does not exist.
        const ScopedProgramDir missing(folder.dir() + "missing/");
        EXPECT_NO_THROW(WriteLog(999, "lost"));
    }
    // A directory named like the log file now takes its place, so opening the log for writing
    // fails.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.path("ARVSet.log"))));
    EXPECT_NO_THROW(WriteLog(999, "lost"));
}

} // namespace
