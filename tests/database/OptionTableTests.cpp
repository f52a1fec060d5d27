/*
 * Tests how the option table functions read, write and read-all av_ini rows keyed by user, group
 * and entry, using the shared runner fixture. Each test seeds rows directly through TestDb and
 * calls the functions through the fixture's runner. It then checks the returned value, the rows
 * left behind (as sorted "user/group/entry=value" texts), the runner's statement count, and the
 * failures that collect gathers into shown. Writes must update every row of an existing key and
 * insert only when the key has none, also under two concurrent connections. A parameterized suite
 * at the end pins which texts IsFlagOn treats as on.
 */
#include "Database.h"
#include "OptionTable.h"
#include "RunnerFixture.h"
#include "TestSupport.h"

#include <algorithm>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace {

using OptionTableTest = RunnerTest;

TEST_F(OptionTableTest, readOfAMissingKeyGivesTheDefaultAndChangesNothing)
{
    // The seeded row matches the key's user and group but not its entry, so the read must compare
    // the entry too and leave that row as it was.
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'Other', 'x')");
    std::string value = "untouched";
    value = collect(DBIni_Read(runner, "-", "Cards", "HidePin", "0")).value;
    EXPECT_EQ(value, "0");
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Cards/Other=x"}));
    // A missing key is not a failure, so nothing is shown.
    EXPECT_TRUE(shown.empty());
}

TEST_F(OptionTableTest, readTakesTheStoredValueAndNullAsEmpty)
{
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'http://x/email')");
    // A NULL value is read as empty text, not replaced by the default.
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'Empty', NULL)");
    // Another user's row with the same group and entry must not be picked.
    TestDb::Exec("insert into av_ini values ('admin', 'Email', 'URL1', 'other user')");
    std::string value;
    value = collect(DBIni_Read(runner, "-", "Email", "URL1", "")).value;
    EXPECT_EQ(value, "http://x/email");
    value = collect(DBIni_Read(runner, "-", "Cards", "Empty", "default")).value;
    EXPECT_EQ(value, "");
}

TEST_F(OptionTableTest, writingTwiceInsertsThenUpdatesOneRow)
{
    collect(DBIni_Write(runner, "-", "Cards", "HidePin", "1"));
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Cards/HidePin=1"}));
    collect(DBIni_Write(runner, "-", "Cards", "HidePin", "0"));
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Cards/HidePin=0"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(OptionTableTest, updateReachesEveryRowOfTheKey)
{
    // Two rows already share the key; the write changes both and neither removes nor adds one.
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', '1')");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'Y')");
    collect(DBIni_Write(runner, "-", "Cards", "HidePin", "0"));
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Cards/HidePin=0", "-/Cards/HidePin=0"}));
}

TEST_F(OptionTableTest, keyIsTheWholeTripleOfUserGroupAndEntry)
{
    // Neighbours that differ from the key in one part only, inserted before and after it.
    TestDb::Exec("insert into av_ini values ('admin', 'Cards', 'HidePin', 'user before')");
    TestDb::Exec("insert into av_ini values ('-', 'Options', 'HidePin', 'group before')");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePinX', 'entry before')");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'own')");
    // These neighbours differ from the key only in letter case, so the test expects the key's
    // matching to tell case apart on every backend.
    TestDb::Exec("insert into av_ini values ('ADMIN', 'Cards', 'HidePin', 'user after')");
    TestDb::Exec("insert into av_ini values ('-', 'cards', 'HidePin', 'group after')");
    // Listed in the order the sorted row texts take: '-' sorts before upper case, and upper case
    // before lower case.
    const std::vector<std::string> neighbours = {
        "-/Cards/HidePinX=entry before", "-/Options/HidePin=group before", "-/cards/HidePin=group after",
        "ADMIN/Cards/HidePin=user after", "admin/Cards/HidePin=user before"};
    // Builds the expected rows: the neighbours plus the key's own row, sorted to compare with
    // OptionRows. For withOwn("written"), "-/Cards/HidePin=written" comes first, since '=' sorts
    // before the 'X' of "HidePinX".
    const auto withOwn = [&](const std::string &own) {
        std::vector<std::string> rows = neighbours;
        rows.push_back("-/Cards/HidePin=" + own);
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    std::string value;
    value = collect(DBIni_Read(runner, "-", "Cards", "HidePin", "default")).value;
    EXPECT_EQ(value, "own");
    collect(DBIni_Write(runner, "-", "Cards", "HidePin", "written"));
    EXPECT_EQ(TestDb::OptionRows(), withOwn("written"));
    // After the write, each neighbour still reads back its own value.
    value = collect(DBIni_Read(runner, "admin", "Cards", "HidePin", "default")).value;
    EXPECT_EQ(value, "user before");
    value = collect(DBIni_Read(runner, "-", "Options", "HidePin", "default")).value;
    EXPECT_EQ(value, "group before");

    // A key of its own is inserted beside the neighbours, not written over one of them.
    TestDb::Exec("delete from av_ini where i_user = '-' and i_group = 'Cards' and i_entry = 'HidePin'");
    // With the key's row deleted, the write must insert a new row and leave every neighbour
    // unchanged.
    collect(DBIni_Write(runner, "-", "Cards", "HidePin", "inserted"));
    EXPECT_EQ(TestDb::OptionRows(), withOwn("inserted"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(OptionTableTest, writeGivesTheSameRowsAsSelectThenUpdateOrInsert)
{
    // No row, one row, several rows, and a row that already holds the value written (an engine
    // may count it as unchanged).
    struct Case
    {
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // Each case lists the values of the key's rows before the write and the row texts expected
    // after it. The fourth case expects one statement and one row even though its update changes
    // nothing.
    const Case cases[] = {
        {{}, {"-/Cards/HidePin=1"}},
        {{"0"}, {"-/Cards/HidePin=1"}},
        {{"0", "Y", ""}, {"-/Cards/HidePin=1", "-/Cards/HidePin=1", "-/Cards/HidePin=1"}},
        {{"1"}, {"-/Cards/HidePin=1"}},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty table.
        TestDb::Exec("delete from av_ini");
        for (const std::string &value : c.before)
            TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', ?)", {value});
        // Taken after seeding, so the difference below counts only the write's own statements.
        const int before = runner.statementCount();
        EXPECT_TRUE(collect(DBIni_Write(runner, "-", "Cards", "HidePin", "1")).isStored());
        EXPECT_EQ(TestDb::OptionRows(), c.after) << c.before.size() << " rows before";
        // One statement when the key has a row, whatever it held; an update and an insert without.
        EXPECT_EQ(runner.statementCount() - before, c.before.empty() ? 2 : 1)
            << c.before.size() << " rows before";
    }
    EXPECT_TRUE(shown.empty());
}

// Two operators pressing "Set" on the same key without a row at nearly the same moment, each on a
// connection of their own: whatever the order the engine runs their statements in, the key ends
// with one row, and each write that says it stored its value did.
TEST_F(OptionTableTest, twoWritersOfAKeyWithoutARowLeaveOneRow)
{
    // A second connection with the test login, so the two writers run in separate sessions.
    Connection otherConnection;
    UseTestLogin(otherConnection);
    otherConnection.open();
    std::vector<std::string> otherShown;
    StatementRunner other{otherConnection};
    // The race is lost in some rounds only; enough of them show it on every engine.
    const int rounds = 30;
    int doubled = 0;
    for (int round = 0; round < rounds; ++round) {
        // A fresh entry each round, so rows left by earlier rounds never give the key a row.
        const std::string entry = "Race" + std::to_string(round);
        // Both threads wait here and are released together, so their writes overlap as closely as
        // possible.
        std::barrier start(2);
        // Each thread writes only its own index, and the main thread reads these only after both
        // joins.
        bool stored[2] = {false, false};
        std::vector<std::string> failures[2];
        const auto write = [&](StatementRunner &writer, int index, const std::string value) {
            start.arrive_and_wait();
            const Outcome written = DBIni_Write(writer, "-", "Cards", entry, value);
            stored[index] = written.isStored();
            failures[index] = written.failures;
        };
        // std::thread copies its arguments, so std::ref is needed for the lambda's reference
        // parameter to bind to the fixture's runner.
        std::thread first(write, std::ref(runner), 0, "first");
        std::thread second(write, std::ref(other), 1, "second");
        first.join();
        second.join();
        // Failures are passed on to shown and otherShown on the main thread, after both threads
        // have finished.
        Collected(Outcome::of(failures[0]), shown);
        Collected(Outcome::of(failures[1]), otherShown);
        EXPECT_TRUE(stored[0] && stored[1]) << "round " << round;
        const auto rows = TestDb::Query(
            "select i_value from av_ini where i_user = '-' and i_group = 'Cards' and i_entry = ?", {entry});
        // Counts rounds that end with no row or with two or more rows for the key.
        if (rows.size() != 1)
            ++doubled;
    }
    EXPECT_EQ(doubled, 0) << "rounds of " << rounds << " that left the key without exactly one row";
    // The streamed message is only evaluated when the expectation fails, so front() is only called
    // on a list that is not empty.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_TRUE(otherShown.empty()) << otherShown.front();
}

TEST_F(OptionTableTest, refusedUpdateOfAnExistingRowAddsNoSecondRow)
{
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', '0')");
    // Another program's rule refuses changes to the row; inserting is still allowed.
    switch (CurrentBackend()) {
    case Backend::Sqlite:
        TestDb::Exec(
            "create trigger refuse_update before update on av_ini begin select raise(abort, 'refused'); end");
        break;
    case Backend::Postgres:
        TestDb::Exec(
            "create or replace function arvset_refuse_update() returns trigger language plpgsql as $$ "
            "begin raise exception 'refused'; end $$");
        TestDb::Exec("create trigger refuse_update before update on av_ini for each row execute function "
                     "arvset_refuse_update()");
        break;
    case Backend::Mariadb:
        TestDb::Exec(
            "create trigger refuse_update before update on av_ini for each row signal sqlstate '45000' "
            "set message_text = 'refused'");
        break;
    }
    TestDb::Close();
    connection.close();
    // The refused update fails the write, exactly one failure is shown, and no second row is
    // inserted beside the existing one.
    EXPECT_FALSE(collect(DBIni_Write(runner, "-", "Cards", "HidePin", "1")).isStored());
    EXPECT_EQ(shown.size(), 1u) << "the update's refusal, once";
    EXPECT_EQ(TestDb::OptionRows(), std::vector<std::string>{"-/Cards/HidePin=0"});
}

TEST_F(OptionTableTest, readAllTakesEachKeysFirstRowAndLeavesOutMissingKeys)
{
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'Y')");
    // A second row for the same key; the read-all is expected to return the first one inserted.
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'second row')");
    TestDb::Exec("insert into av_ini values ('admin', 'Email', 'URL1', 'other user')");
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'http://x/email')");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'Empty', NULL)");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'Unasked', 'x')");
    // One call for four keys; the statement count of 1 below shows they are fetched with a single
    // statement.
    const OptionValues values = collect(DBIni_ReadAll(
        runner, "-", {{"Cards", "HidePin"}, {"Email", "URL1"}, {"Cards", "Empty"}, {"Options", "Missing"}}));
    // front() is only evaluated if the assertion fails.
    ASSERT_TRUE(values.failures.empty()) << values.failures.front();
    EXPECT_EQ(values.value("Cards", "HidePin", "d"), "Y");
    EXPECT_EQ(values.value("Email", "URL1", "d"), "http://x/email");
    EXPECT_EQ(values.value("Cards", "Empty", "d"), "");
    EXPECT_EQ(values.value("Options", "Missing", "d"), "d");
    // A stored key that was not asked for is absent from the result, so its default comes back.
    EXPECT_EQ(values.value("Cards", "Unasked", "d"), "d");
    EXPECT_EQ(runner.statementCount(), 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(OptionTableTest, failedReadAllIsShownOnceAndGivesNothing)
{
    // With the table gone, every statement on it fails.
    TestDb::Exec("drop table av_ini");
    const OptionValues values =
        collect(DBIni_ReadAll(runner, "-", {{"Cards", "HidePin"}, {"Email", "URL1"}}));
    EXPECT_FALSE(values.failures.empty());
    // A failed read-all holds no values, so each lookup gives its default.
    EXPECT_EQ(values.value("Cards", "HidePin", "0"), "0");
    EXPECT_EQ(shown.size(), 1u);
}

// A stored value the driver cannot hand out as text (on SQLite the one byte 0x80) is a failure
// to show: a single read gives the empty text with it, a read of several keys nothing at all.
TEST_F(OptionTableTest, valueThatCannotBeReadIsAFailureOfTheRead)
{
    if (CurrentBackend() != Backend::Sqlite)
        GTEST_SKIP() << "only SQLite keeps a text that is no UTF-8";
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'Y')");
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', cast(x'80' as text))");
    const OptionRead read = collect(DBIni_Read(runner, "-", "Email", "URL1", "default"));
    EXPECT_EQ(read.value, "");
    EXPECT_EQ(shown.size(), 1u);
    const OptionValues values =
        collect(DBIni_ReadAll(runner, "-", {{"Cards", "HidePin"}, {"Email", "URL1"}}));
    // One unreadable value spoils the whole read-all, so even the readable HidePin gives its
    // default.
    EXPECT_EQ(values.value("Cards", "HidePin", "d"), "d");
    EXPECT_EQ(shown.size(), 2u);
    // One statement for each of the two reads.
    EXPECT_EQ(runner.statementCount(), 2);
}

TEST_F(OptionTableTest, quoteCharactersAreStoredExactly)
{
    // Quotes, statement-like text and the empty text must each read back exactly as written to the
    // same key.
    for (const std::string &caption : {std::string("O'Brien's \"field\""), std::string("' OR '1'='1"),
                                       std::string("x'); drop table av_ini; --"), std::string()}) {
        collect(DBIni_Write(runner, "-", "Cards", "UserField1", caption));
        std::string value = "unread";
        value = collect(DBIni_Read(runner, "-", "Cards", "UserField1", "default")).value;
        EXPECT_EQ(value, caption);
    }
    // After the loop, only the last write's empty value remains, in one row. This shows the
    // earlier writes updated the same row and the empty text was stored as '' rather than NULL.
    EXPECT_EQ(TestDb::Query("select count(*) from av_ini where i_value = ''")[0][0], "1");
}

TEST_F(OptionTableTest, readFindsTheValueAfterTheTableIsMadeAgainInAnotherOrder)
{
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'first layout')");
    std::string value;
    value = collect(DBIni_Read(runner, "-", "Email", "URL1", "")).value;
    ASSERT_EQ(value, "first layout");
    // Another program makes the table again, its columns in another order and i_value of
    // another width, while this connection keeps its prepared select.
    TestDb::Exec("drop table av_ini");
    // The new layout reorders the columns, adds a column and changes i_value's width, so the reads
    // and writes must find the columns by name.
    TestDb::Exec("create table av_ini (i_value varchar(100), note varchar(20), i_entry varchar(40), "
                 "i_group varchar(40), i_user varchar(20))");
    TestDb::Exec("insert into av_ini values ('second layout', 'n', 'URL1', 'Email', '-')");
    value = collect(DBIni_Read(runner, "-", "Email", "URL1", "")).value;
    EXPECT_EQ(value, "second layout");
    collect(DBIni_Write(runner, "-", "Email", "URL1", "written"));
    value = collect(DBIni_Read(runner, "-", "Email", "URL1", "")).value;
    EXPECT_EQ(value, "written");
    EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(OptionTableTest, failedReadShowsTheEngineTextAndGivesTheDefault)
{
    TestDb::Exec("drop table av_ini");
    std::string value;
    value = collect(DBIni_Read(runner, "-", "Cards", "HidePin", "0")).value;
    EXPECT_EQ(value, "0");
    ASSERT_EQ(shown.size(), 1u);
    // An rfind at position 0 that returns 0 checks that the shown text starts with the engine's
    // message.
    EXPECT_EQ(shown[0].rfind("Invalid object name 'av_ini'. ", 0), 0u) << shown[0];
}

// Neither the update nor the select could run: whether the key has a row is not known, so nothing
// is inserted, and the select's failure is shown (the update's says the same).
TEST_F(OptionTableTest, failedWriteShowsTheSelectsFailureAndInsertsNothing)
{
    TestDb::Exec("drop table av_ini");
    EXPECT_FALSE(collect(DBIni_Write(runner, "-", "Cards", "HidePin", "1")).isStored());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Invalid object name 'av_ini'. ", 0), 0u) << shown[0];
    // The update and the select ran and failed; no insert follows.
    EXPECT_EQ(runner.statementCount(), 2);
}

// One flag text and whether IsFlagOn must call it on; PrintTo makes gtest print the text in
// failure messages.
struct FlagCase
{
    const char *text;
    bool on;
    friend void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.text; }
};

class FlagText : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(FlagText, readsOnOrOff)
{
    EXPECT_EQ(IsFlagOn(GetParam().text), GetParam().on) << "'" << GetParam().text << "'";
}

// Pins the cases: "1", "10", "123", "Y" and "Yes" are on; "0", "", "y", "yes", "N", "T" and " 1"
// with its leading space are off. Each case's name comes from its index and text.
INSTANTIATE_TEST_SUITE_P(Cases, FlagText,
                         ::testing::Values(FlagCase{"1", true}, FlagCase{"0", false}, FlagCase{"", false},
                                           FlagCase{"Y", true}, FlagCase{"Yes", true}, FlagCase{"y", false},
                                           FlagCase{"yes", false}, FlagCase{"10", true},
                                           FlagCase{"123", true}, FlagCase{"N", false}, FlagCase{" 1", false},
                                           FlagCase{"T", false}),
                         [](const auto &info) { return TestCaseName(info.index, info.param.text); });

} // namespace
