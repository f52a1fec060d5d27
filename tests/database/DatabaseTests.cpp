#include "CardTables.h"
#include "Database.h"
#include "Failure.h"
#include "Records.h"
#include "RunnerFixture.h"
#include "TestSupport.h"
#include "Text.h"

#include <QDir>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

using DatabaseTest = RunnerTest;

// The opening that finished must have failed for the missing data source, without the password
// "not-shown-7Qx" the connection was given.
void ExpectNoSuchSourceWithoutThePassword(const std::function<void()> &finish)
{
    try {
        finish();
        ADD_FAILURE() << "the opening succeeded";
    } catch (const DbFailure &failure) {
        EXPECT_EQ(std::string(failure.what()).find("not-shown-7Qx"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("Data source name not found"), std::string::npos)
            << failure.what();
    }
}

TEST_F(DatabaseTest, queryModeReportsWhetherRowsCameBack)
{
    EXPECT_FALSE(run({"select * from sysopr where userid = ?", {"nobody"}}, QueryMode::Query).hasRows());
    EXPECT_TRUE(shown.empty());
    TestDb::AddOperator("first", "p1");
    RunResult found = run({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    EXPECT_TRUE(found.hasRows());
    EXPECT_EQ(found.text(0, "PASSWORD"), "p1");
    EXPECT_EQ(found.text(0, "userid"), "first");
    EXPECT_TRUE(found.failures.empty());
    EXPECT_TRUE(found.hasColumn("USERID"));
    EXPECT_FALSE(found.hasColumn("missing_column"));
    // What the result does not have is a failure of the reading, in order, and reads as nothing.
    EXPECT_EQ(found.text(0, "missing_column"), "");
    EXPECT_EQ(found.exactText(1, "userid"), std::nullopt) << "there is no second row";
    EXPECT_EQ(found.failures,
              (std::vector<std::string>{"Field 'missing_column' not found", "Field 'userid' not found"}));
    EXPECT_EQ(found.text(0, "userid"), "first") << "a failed read leaves the others as they were";
    EXPECT_TRUE(shown.empty());
}

TEST_F(DatabaseTest, commandModeRunsAndBindsValuesExactly)
{
    const std::string hostile = "it's \"quoted\"; drop table sysopr; --";
    EXPECT_TRUE(
        run({"insert into sysopr (userid, Password) values (?, ?)", {hostile, ""}}, QueryMode::Command)
            .ran());
    RunResult found = run({"select * from sysopr where userid = ?", {hostile}}, QueryMode::Query);
    ASSERT_TRUE(found.hasRows());
    EXPECT_EQ(found.text(0, "userid"), hostile);
    EXPECT_EQ(TestDb::Query("select count(*) from sysopr where Password = ''")[0][0], "1");
}

// A result is read whole with its statement: closing the connection after it leaves it as it
// was; the next statement opens the connection again and runs, with no failure shown.
TEST_F(DatabaseTest, connectionClosedUnderTheRunnerIsOpenedAgainForTheNextStatement)
{
    TestDb::AddOperator("first", "p1");
    RunResult before = run({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    ASSERT_TRUE(before.hasRows());
    connection.close();
    EXPECT_EQ(before.rows.size(), 1u);
    EXPECT_EQ(before.text(0, "Password"), "p1");
    RunResult after = run({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    ASSERT_TRUE(after.hasRows());
    EXPECT_EQ(after.text(0, "Password"), "p1");
    EXPECT_TRUE(connection.isOpen());
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// The server restarts under the open connection before each statement: a query, and a command
// that may run twice, meet the lost connection and run again on a new one with nothing shown; a
// command that may not (an insert) is shown once and run no second time.
TEST_F(DatabaseTest, statementsThatMeetALostConnectionRunAgainOnlyWhenTwiceIsAsOnce)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite has no server to restart";
    const auto restartServer = [] {
        ASSERT_EQ(std::system(ServerSetting("STOP").c_str()), 0);
        ASSERT_EQ(std::system(ServerSetting("START").c_str()), 0);
        TestDb::Close();
    };
    TestDb::AddOperator("first", "p1");
    TestDb::Exec("insert into av_ini (i_user, i_group, i_entry, i_value) values ('-', 'G', 'E', 'old')");
    ASSERT_TRUE(run({"select * from sysopr", {}}, QueryMode::Query).hasRows());

    ASSERT_NO_FATAL_FAILURE(restartServer());
    RunResult found = run({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    EXPECT_TRUE(found.hasRows());
    EXPECT_EQ(found.text(0, "Password"), "p1");
    EXPECT_TRUE(shown.empty()) << shown.front();

    ASSERT_NO_FATAL_FAILURE(restartServer());
    const RunResult updated =
        run({"update av_ini set i_value = ? where i_entry = ?", {"new", "E"}, true}, QueryMode::Command);
    EXPECT_TRUE(updated.ran());
    EXPECT_EQ(updated.rowsAffected, 1);
    EXPECT_TRUE(shown.empty()) << shown.front();

    ASSERT_NO_FATAL_FAILURE(restartServer());
    const int sent = runner.statementCount();
    EXPECT_FALSE(run({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                      {"-", "G", "Other", "x"}},
                     QueryMode::Command)
                     .ran());
    EXPECT_EQ(runner.statementCount(), sent + 1);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/G/E=new"}));
}

// A connection opened from one thread is then used by another, which waited for the opening: its
// statements run, and so does a reopening after a close (every call goes to the session's own
// thread, whichever thread asks).
TEST_F(DatabaseTest, connectionOpenedOnAWorkerServesTheThreadThatWaitedForIt)
{
    TestDb::AddOperator("first", "p1");
    Connection opened;
    std::thread::id openedOn;
    std::async(std::launch::async, [&] {
        openedOn = std::this_thread::get_id();
        UseTestLogin(opened);
        opened.open();
    }).get();
    EXPECT_NE(openedOn, std::this_thread::get_id());
    ASSERT_TRUE(opened.isOpen());
    StatementRunner openedRunner(opened);
    for (int i = 0; i < 2; ++i) {
        RunResult found = Collected(
            openedRunner.RunSQL({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query),
            shown);
        ASSERT_TRUE(found.hasRows()) << i;
        EXPECT_EQ(found.text(0, "Password"), "p1");
        opened.close();
    }
    EXPECT_TRUE(shown.empty()) << shown.front();
}

// A refused opening on another thread comes back to whoever waits for it, without the password;
// the connection is then closed and can be opened again.
TEST_F(DatabaseTest, refusedOpeningOnAWorkerReachesTheCallerWithoutThePassword)
{
    Connection refused;
    refused.setAliasName("NoSuchSource");
    refused.params() = {"User Name=someone", "Password=not-shown-7Qx"};
    std::future<void> opening = std::async(std::launch::async, [&] { refused.open(); });
    ExpectNoSuchSourceWithoutThePassword([&] { opening.get(); });
    EXPECT_FALSE(refused.isOpen());
    EXPECT_THROW(refused.open(), DbFailure);
    UseTestLogin(refused);
    refused.open();
    EXPECT_TRUE(refused.isOpen());
}

// An opening started and finished later, as the window opens its database while it builds its
// controls: meanwhile a statement is refused and touches nothing; finished, the connection runs
// statements; a second opening over the first works as well.
TEST_F(DatabaseTest, openingStartedRefusesStatementsUntilItIsFinished)
{
    TestDb::AddOperator("first", "p1");
    Connection opened;
    UseTestLogin(opened);
    StatementRunner openedRunner(opened);
    opened.startOpening();
    EXPECT_FALSE(opened.isOpen());
    const RunResult meanwhile =
        openedRunner.RunSQL({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    EXPECT_FALSE(meanwhile.executed);
    EXPECT_EQ(meanwhile.failures,
              (std::vector<std::string>{
                  "A database call was made while another was still waiting; it was not run"}));
    EXPECT_THROW(opened.startOpening(), DbFailure) << "a second opening while the first is pending";
    opened.finishOpening();
    ASSERT_TRUE(opened.isOpen());
    RunResult found =
        openedRunner.RunSQL({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    ASSERT_TRUE(found.hasRows()) << (found.failures.empty() ? "" : found.failures.front());
    EXPECT_EQ(found.text(0, "Password"), "p1");
    opened.startOpening();
    opened.finishOpening();
    EXPECT_TRUE(openedRunner.RunSQL({"select * from sysopr", {}}, QueryMode::Query).hasRows());
    EXPECT_THROW(opened.finishOpening(), DbFailure) << "no opening is pending";
}

// A refused opening comes back at its finish, without the password, and leaves nothing pending:
// the next opening works. Closing while an opening is pending waits for it and closes.
TEST_F(DatabaseTest, refusedOpeningComesBackAtItsFinishAndCloseEndsAPendingOne)
{
    Connection refused;
    refused.setAliasName("NoSuchSource");
    refused.params() = {"User Name=someone", "Password=not-shown-7Qx"};
    refused.startOpening();
    ExpectNoSuchSourceWithoutThePassword([&] { refused.finishOpening(); });
    EXPECT_FALSE(refused.isOpen());
    UseTestLogin(refused);
    refused.startOpening();
    refused.close();
    EXPECT_FALSE(refused.isOpen());
    refused.open();
    EXPECT_TRUE(refused.isOpen());
}

TEST_F(DatabaseTest, failureComesBackInTheResult)
{
    const RunResult updated = run({"update no_such_table set x = 1", {}}, QueryMode::Command);
    EXPECT_FALSE(updated.ran());
    ASSERT_EQ(updated.failures.size(), 1u);
    EXPECT_EQ(updated.failures[0].rfind("Invalid object name 'no_such_table'. ", 0), 0u)
        << updated.failures[0];
    EXPECT_EQ(updated.lastKind, DbFailure::Kind::MissingTable);
    EXPECT_FALSE(updated.unanswered);
    const RunResult garbled = run({"this is not sql", {}}, QueryMode::Query);
    EXPECT_FALSE(garbled.hasRows());
    EXPECT_EQ(garbled.failures.size(), 1u);
    EXPECT_EQ(shown.size(), 2u);
    // The runner still works after failures.
    const RunResult read = run({"select * from av_ini", {}}, QueryMode::Query);
    EXPECT_TRUE(read.ran());
    EXPECT_FALSE(read.hasRows());
    EXPECT_EQ(read.lastKind, DbFailure::Kind::Other);
    EXPECT_EQ(shown.size(), 2u);
}

// The stored bytes of a column, as hexadecimal digits of its UTF-8 form, computed by the engine:
// a terminator or padding the driver was given shows here even where reading the text back
// through Qt would drop it.
std::string storedHex(const std::string &column)
{
    switch (CurrentBackend()) {
    case Backend::Postgres:
        return "upper(encode(convert_to(" + column + ", 'UTF8'), 'hex'))";
    case Backend::Mariadb:
    case Backend::Sqlite:
        break;
    }
    return "upper(hex(" + column + "))";
}

TEST_F(DatabaseTest, boundTextsAreStoredExactlyAsGiven)
{
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high += char(c);
    // "\xD8" is U+00D8, a UTF-16 unit whose low byte reads like the first half of a surrogate pair.
    const std::pair<const char *, std::string> cases[] = {{"ordinary", "http://server/email"},
                                                          {"empty", ""},
                                                          {"highBytes", high},
                                                          {"endsInD8", "S\xF8ren \xD8"}};
    for (const auto &[entry, value] : cases) {
        ASSERT_TRUE(run({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                         {"-", "Bytes", entry, value}},
                        QueryMode::Command)
                        .ran())
            << (shown.empty() ? std::string() : shown.back());
        // What the program hands the driver is the text of the workstation's code page.
        const QString given = ToQString(value);
        const auto stored =
            TestDb::Query("select i_value, " + storedHex("i_value") + ", " + storedHex("i_entry") +
                          " from av_ini where i_entry = '" + entry + "'");
        ASSERT_EQ(stored.size(), 1u) << entry;
        EXPECT_EQ(stored[0][0], FromQString(given)) << entry;
        EXPECT_EQ(stored[0][1], given.toUtf8().toHex().toUpper().toStdString()) << entry;
        EXPECT_EQ(stored[0][2], QByteArray(entry).toHex().toUpper().toStdString()) << entry;
    }
    // A bound value finds the stored row exactly: nothing was added on either side.
    for (const auto &[entry, value] : cases) {
        RunResult found =
            run({"select * from av_ini where i_entry = ? and i_value = ?", {entry, value}}, QueryMode::Query);
        ASSERT_TRUE(found.hasRows()) << entry;
        EXPECT_EQ(found.text(0, "i_value"), FromQString(ToQString(value))) << entry;
    }
    EXPECT_TRUE(shown.empty());
}

// The driver hands a text back in parts of at most 511 UTF-16 units or 1,023 UTF-8 bytes; longer
// texts, and characters split between two parts, come back whole. NULL reads as the empty text.
TEST_F(DatabaseTest, textsLongerThanOneReadComeBackWhole)
{
    TestDb::Exec("create table longtexts (n varchar(10), v varchar(3000))");
    std::string mixed;
    for (int i = 0; i < 2000; ++i)
        mixed += i % 7 == 0 ? '\xD8' : char('a' + i % 26);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"1", mixed}, {"2", std::string(1022, 'x') + "\xE9\xE9"}, {"3", std::string(511, 'y') + "\xFC"}};
    for (const auto &[n, v] : rows)
        ASSERT_TRUE(run({"insert into longtexts (n, v) values (?, ?)", {n, v}}, QueryMode::Command).ran())
            << (shown.empty() ? std::string() : shown.back());
    TestDb::Exec("insert into longtexts (n, v) values ('4', null)");

    RunResult read = run({"select n, v from longtexts order by n", {}}, QueryMode::Query);
    ASSERT_TRUE(read.hasRows());
    ASSERT_EQ(read.rows.size(), rows.size() + 1);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto &[n, v] = rows[row];
        EXPECT_EQ(read.text(row, "n"), n);
        EXPECT_EQ(read.text(row, "v"), v) << "row " << n;
        // Read twice: the driver hands each value out once, the result keeps it for the row.
        EXPECT_EQ(read.text(row, "V"), v) << "row " << n;
    }
    EXPECT_EQ(read.text(rows.size(), "n"), "4");
    EXPECT_EQ(read.text(rows.size(), "v"), "");
    EXPECT_TRUE(read.failures.empty());
    EXPECT_TRUE(shown.empty());
}

// A value the driver cannot hand out as text (on SQLite the one byte 0x80, as another program may
// write it) is a failure of the result when it is read, after those before it; the row's other
// values read as they are, and the next statement runs with nothing to show.
TEST_F(DatabaseTest, valueThatCannotBeReadIsAFailureOfTheResultWhenRead)
{
    if (CurrentBackend() != Backend::Sqlite)
        GTEST_SKIP() << "only SQLite keeps a text that is no UTF-8";
    TestDb::Exec("insert into sysopr (userid, Password) values ('NOTUTF8', cast(x'80' as text))");
    RunResult found = run({"select userid, Password from sysopr", {}}, QueryMode::Query);
    ASSERT_TRUE(found.hasRows());
    EXPECT_EQ(found.text(0, "userid"), "NOTUTF8");
    EXPECT_TRUE(found.failures.empty());
    EXPECT_EQ(found.text(0, "Password"), "");
    ASSERT_EQ(found.failures.size(), 1u);
    EXPECT_FALSE(found.exactText(0, "Password"));
    EXPECT_EQ(found.failures.size(), 2u);
    EXPECT_FALSE(found.ran());
    EXPECT_TRUE(run({"select userid from sysopr", {}}, QueryMode::Query).hasRows());
    EXPECT_TRUE(shown.empty()) << shown.front();
}

struct FailureCase
{
    const char *name;
    std::string sql;
    std::string table; // the missing table the message names, or empty when none is missing
    friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

// A failure whose own text reads like a missing table without one being missing: only a server's
// driver says which it was (SQLite's says HY000 for everything).
std::string lookAlikeFailure()
{
    switch (CurrentBackend()) {
    case Backend::Postgres:
        return "select cast('relation \"av_ini\" does not exist' as integer)";
    case Backend::Mariadb:
        return "signal sqlstate '45000' set message_text = 'Table ''arvset.av_ini'' doesn''t exist'";
    case Backend::Sqlite:
        break;
    }
    return std::string();
}

TEST_F(DatabaseTest, missingTablesAreNamedTheSameWayOnEveryEngine)
{
    const FailureCase cases[] = {
        {"select", "select * from missing_select where i_user = ?", "missing_select"},
        {"update", "update missing_update set i_value = ?", "missing_update"},
        {"insert", "insert into missing_insert (i_user) values (?)", "missing_insert"},
        {"delete", "delete from missing_delete where i_user = ?", "missing_delete"},
        {"join", "select * from av_ini, missing_join where av_ini.i_user = ?", "missing_join"},
        {"missingColumn", "select no_such_column from av_ini where i_user = ?", ""},
        {"syntax", "select from where ?", ""},
        {"lookAlike", lookAlikeFailure(), ""},
    };
    for (const FailureCase &c : cases) {
        if (c.sql.empty())
            continue;
        shown.clear();
        const std::vector<std::string> values(c.sql.find('?') == std::string::npos ? 0 : 1, "-");
        EXPECT_FALSE(run({c.sql, values}, QueryMode::Command).ran()) << c.name;
        ASSERT_EQ(shown.size(), 1u) << c.name;
        if (c.table.empty()) {
            EXPECT_EQ(shown[0].find("Invalid object name"), std::string::npos) << c.name << ": " << shown[0];
        } else {
            const std::string phrase = "Invalid object name '" + c.table + "'. ";
            EXPECT_EQ(shown[0].rfind(phrase, 0), 0u) << c.name << ": " << shown[0];
            EXPECT_GT(shown[0].size(), phrase.size()) << "the engine's own text follows";
        }
    }
}

TEST_F(DatabaseTest, missingCardsExtIsCreatedSilentlyOnce)
{
    EXPECT_FALSE(TestDb::TableExists("cardsext"));
    const RunResult missing = run({"select * from cardsext", {}}, QueryMode::Query);
    EXPECT_FALSE(missing.hasRows());
    EXPECT_FALSE(missing.failed());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(TestDb::TableExists("cardsext"));
    const auto columns = TestDb::Query("select * from cardsext");
    EXPECT_TRUE(columns.empty());
    // Now present: the same query runs and finds no row, and nothing is created again.
    const int statementsBefore = runner.statementCount();
    const RunResult present = run({"select * from cardsext", {}}, QueryMode::Query);
    EXPECT_TRUE(present.ran());
    EXPECT_FALSE(present.hasRows());
    EXPECT_EQ(runner.statementCount() - statementsBefore, 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(DatabaseTest, failedCardsExtCreationIsShownAndNotRetried)
{
    // Any missing table whose name holds "cardsext" asks for the creation; with the table already
    // there, the creation is refused and that refusal is what the operator sees.
    TestDb::Exec(CreateCardsExt.sql);
    const int statementsBefore = runner.statementCount();
    EXPECT_FALSE(run({"select * from cardsext_archive", {}}, QueryMode::Query).hasRows());
    EXPECT_EQ(runner.statementCount() - statementsBefore, 2) << "one select and one creation attempt";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].find("Invalid object name"), std::string::npos) << shown[0];
}

TEST_F(DatabaseTest, lowerCaseInvalidDoesNotCreateTheTable)
{
    // A failure whose text says "invalid" in lower case and names cardsext.
    Statement failing;
    if (CurrentBackend() == Backend::Postgres) {
        failing = {"select cast('invalid cardsext' as integer)", {}};
    } else if (CurrentBackend() == Backend::Mariadb) {
        failing = {"signal sqlstate '45000' set message_text = 'invalid cardsext'", {}};
    } else {
        TestDb::Exec("create table guarded (a int)");
        TestDb::Exec("create trigger refuse before insert on guarded begin select raise(abort, 'invalid "
                     "cardsext'); end");
        failing = {"insert into guarded values (1)", {}};
    }
    EXPECT_FALSE(run(failing, QueryMode::Command).ran());
    EXPECT_FALSE(TestDb::TableExists("cardsext"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("invalid"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("cardsext"), std::string::npos) << shown[0];
}

TEST_F(DatabaseTest, cardExtCreationIsRefusedTheSecondTime)
{
    EXPECT_TRUE(run(CreateCardExt, QueryMode::Command).ran());
    EXPECT_TRUE(TestDb::TableExists("cardext"));
    EXPECT_FALSE(run(CreateCardExt, QueryMode::Command).ran());
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(DatabaseTest, cardTablesAreCreatedWithTheirColumnsInOrder)
{
    const auto columnsOf = [](std::vector<std::pair<std::string, int>> groups) {
        std::vector<std::string> columns;
        for (const auto &[name, width] : groups)
            columns.push_back(name + " char(" + std::to_string(width) + ")");
        return columns;
    };
    std::vector<std::pair<std::string, int>> cardsExt = {{"staff_number", 12}};
    for (int i = 1; i <= 15; ++i)
        cardsExt.push_back({"uf" + std::to_string(i), i <= 12 ? 40 : 80});
    std::vector<std::pair<std::string, int>> cardExt = {
        {"staff_number", 12}, {"cp_card", 6}, {"cp_access", 12}, {"cp_startdate", 8}, {"cp_expirydate", 8}};
    for (const auto &[prefix, width] :
         std::vector<std::pair<std::string, int>>{{"card", 6}, {"date", 8}, {"rem", 30}})
        for (int i = 1; i <= 5; ++i)
            cardExt.push_back({prefix + std::to_string(i), width});
    for (int i = 1; i <= 6; ++i)
        cardExt.push_back({"spare" + std::to_string(i), i <= 3 ? 20 : 40});

    ASSERT_TRUE(run(CreateCardsExt, QueryMode::Command).ran());
    ASSERT_TRUE(run(CreateCardExt, QueryMode::Command).ran());
    EXPECT_EQ(TestDb::Columns("CardsExt"), columnsOf(cardsExt));
    EXPECT_EQ(TestDb::Columns("CardExt"), columnsOf(cardExt));
}

TEST_F(DatabaseTest, creationThatFailsAsMissingItselfIsTriedOnceAndShown)
{
    // Every statement, the creation included, fails saying an object is invalid and naming
    // cardsext: one creation attempt, then the operator sees that failure once.
    if (CurrentBackend() == Backend::Sqlite) {
        // A trigger on a table that does not exist makes every statement fail on the schema.
        TestDb::Exec("pragma writable_schema = on");
        TestDb::Exec("insert into sqlite_master values ('trigger', 'cardsext_guard', 'nowhere', 0, "
                     "'CREATE TRIGGER cardsext_guard AFTER INSERT ON nowhere BEGIN SELECT 1; END')");
        TestDb::Close();
        connection.close();
    } else if (CurrentBackend() == Backend::Postgres) {
        TestDb::Exec(
            "create function arvset_refuse() returns event_trigger language plpgsql as $$ begin raise "
            "exception 'Invalid object name ''cardsext'' (refused by a trigger)'; end $$");
        TestDb::Exec(
            "create event trigger arvset_guard on ddl_command_start execute function arvset_refuse()");
    } else {
        GTEST_SKIP() << "this engine has no trigger on table creation";
    }
    const int statementsBefore = runner.statementCount();
    EXPECT_FALSE(run({"select * from cardsext", {}}, QueryMode::Query).hasRows());
    EXPECT_EQ(runner.statementCount() - statementsBefore, 2) << "one select and one creation attempt";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Invalid object name"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("cardsext"), std::string::npos) << shown[0];
}

TEST_F(DatabaseTest, cardsExtDroppedByAnotherProgramIsCreatedAgainSilently)
{
    EXPECT_FALSE(run({"select * from cardsext", {}}, QueryMode::Query).hasRows());
    ASSERT_TRUE(TestDb::TableExists("cardsext"));
    TestDb::Exec("drop table cardsext");
    EXPECT_FALSE(run({"select * from cardsext", {}}, QueryMode::Query).hasRows());
    EXPECT_TRUE(TestDb::TableExists("cardsext"));
    EXPECT_TRUE(shown.empty());
}

// The statements between the start of a transaction and its end are one change: rolled back,
// none of them stays; committed, all do; either way later statements commit on their own again.
TEST_F(DatabaseTest, transactionIsCommittedWholeOrRolledBackWhole)
{
    const auto insert = [this](const char *userId) {
        ASSERT_TRUE(
            run({"insert into sysopr (userid, Password) values (?, 'x')", {userId}}, QueryMode::Command)
                .ran())
            << shown.front();
    };
    connection.beginTransaction();
    insert("rolledBack1");
    insert("rolledBack2");
    connection.rollback();
    connection.beginTransaction();
    insert("committed1");
    insert("committed2");
    connection.commit();
    insert("onItsOwn");
    TestDb::Close(); // the test's own connection sees what was committed
    EXPECT_EQ(TestDb::Query("select userid from sysopr order by userid"),
              (std::vector<std::vector<std::string>>{{"committed1"}, {"committed2"}, {"onItsOwn"}}));
    EXPECT_THROW(connection.commit(), DbFailure) << "no transaction is open";
}

// A statement that fails inside a transaction ends it: the runner's next statement would open a
// new connection and commit on its own, half of the change. It is refused instead, and so is the
// commit; nothing of the transaction stays, and once it is over statements run on their own again.
TEST_F(DatabaseTest, failureInsideATransactionLetsNoLaterStatementCommitPartOfIt)
{
    const auto insert = [this](const char *userId) {
        return run({"insert into sysopr (userid, Password) values (?, 'x')", {userId}}, QueryMode::Command);
    };
    {
        Connection::Transaction transaction(connection);
        ASSERT_TRUE(insert("before").ran()) << shown.front();
        EXPECT_FALSE(run({"insert into no_such_table values (1)", {}}, QueryMode::Command).ran());
        const RunResult after = insert("after");
        EXPECT_FALSE(after.executed);
        ASSERT_FALSE(after.failures.empty());
        EXPECT_NE(after.failures.front().find("was not committed"), std::string::npos)
            << after.failures.front();
        EXPECT_THROW(transaction.commit(), DbFailure);
    }
    TestDb::Close();
    EXPECT_TRUE(TestDb::Query("select userid from sysopr").empty());
    ASSERT_TRUE(insert("onItsOwn").ran()) << shown.back();
    TestDb::Close();
    EXPECT_EQ(TestDb::Query("select userid from sysopr"),
              (std::vector<std::vector<std::string>>{{"onItsOwn"}}));
}

// Whether rows came back needs the first row alone: a query limited to one reads one, and the
// rest of a large result is not fetched from the driver nor converted.
TEST_F(DatabaseTest, queryLimitedToOneRowReadsOneOfMany)
{
    for (const char *userId : {"a", "b", "c"})
        TestDb::AddOperator(userId, "p");
    const RunResult first =
        runner.RunSQL({"select userid from sysopr order by userid", {}}, QueryMode::Query, 1);
    ASSERT_TRUE(first.hasRows());
    EXPECT_EQ(first.rows.size(), 1u);
    const RunResult all = runner.RunSQL({"select userid from sysopr order by userid", {}}, QueryMode::Query);
    EXPECT_EQ(all.rows.size(), 3u);
}

} // namespace
