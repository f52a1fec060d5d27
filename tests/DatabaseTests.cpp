/*
 * Runs StatementRunner and Connection against a freshly built test database on whichever backend
 * CurrentBackend() names, so one test body covers each engine. The fixture opens the connection
 * only after the schema exists, and it routes every reported message into shown. Each test reads
 * those messages alongside failureCount() and statementCount(). The cases cover query and command
 * modes, exact binding, the "Invalid object name '<table>'. " prefix placed before the engine's
 * text, the silent creation of a missing cardsext table, and failures to open.
 */
#include "Database.h"
#include "Failure.h"
#include "TestSupport.h"
#include "Text.h"

#include <gtest/gtest.h>

namespace {

class DatabaseTest : public ::testing::Test
{
protected:
    // Reset and CreateSchema run before open() so the connection sees fresh tables. Credentials
    // are added only when the test database names a user.
    void SetUp() override
    {
        TestDb::Reset();
        TestDb::CreateSchema();
        connection.setAliasName("Kestrin");
        if (!TestDb::UserName().empty()) {
            connection.params().push_back("User Name=" + TestDb::UserName());
            connection.params().push_back("Password=" + TestDb::Password());
        }
        connection.open();
    }

    Connection connection;
    std::vector<std::string> shown;
    // runner is given connection and the reporter that fills shown, so it must be declared after
    // both; members start in declaration order.
    StatementRunner runner{connection, [this](const std::string &message) { shown.push_back(message); }};
};

TEST_F(DatabaseTest, queryModeReportsWhetherRowsCameBack)
{
    // In query mode (true) the result says whether a row came back. An empty result is no failure,
    // so nothing is shown or counted.
    EXPECT_FALSE(runner.RunSQL({"select * from sysopr where userid = ?", {"nobody"}}, true));
    EXPECT_TRUE(shown.empty());
    TestDb::AddOperator("first", "p1");
    EXPECT_TRUE(runner.RunSQL({"select * from sysopr where userid = ?", {"first"}}, true));
    // fieldText finds a column whatever the case of its name. An unknown name throws instead of
    // being reported, so failureCount stays 0.
    EXPECT_EQ(runner.fieldText("PASSWORD"), "p1");
    EXPECT_EQ(runner.fieldText("userid"), "first");
    EXPECT_THROW(runner.fieldText("missing_column"), Failure);
    EXPECT_EQ(runner.failureCount(), 0);
}

TEST_F(DatabaseTest, commandModeRunsAndBindsValuesExactly)
{
    // Quotes, a semicolon and a comment marker go in as a bound value and come back unchanged. The
    // empty password is stored as an empty text.
    const std::string hostile = "it's \"quoted\"; drop table sysopr; --";
    EXPECT_TRUE(runner.RunSQL({"insert into sysopr (userid, Password) values (?, ?)", {hostile, ""}}, false));
    EXPECT_TRUE(runner.RunSQL({"select * from sysopr where userid = ?", {hostile}}, true));
    EXPECT_EQ(runner.fieldText("userid"), hostile);
    EXPECT_EQ(TestDb::Query("select count(*) from sysopr where Password = ''")[0][0], "1");
}

TEST_F(DatabaseTest, failureGoesToTheReporterAndIsCounted)
{
    EXPECT_FALSE(runner.RunSQL({"update no_such_table set x = 1", {}}, false));
    ASSERT_EQ(shown.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(shown[0].rfind("Invalid object name 'no_such_table'. ", 0), 0u) << shown[0];
    EXPECT_EQ(runner.failureCount(), 1);
    EXPECT_FALSE(runner.RunSQL({"this is not sql", {}}, true));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(runner.failureCount(), 2);
    // The runner still works after failures.
    EXPECT_FALSE(runner.RunSQL({"select * from av_ini", {}}, true));
    EXPECT_EQ(runner.failureCount(), 2);
}

// The stored bytes of a column, as hexadecimal digits of its UTF-8 form, computed by the engine:
// a terminator or padding the driver was given shows here even where reading the text back
// through Qt would drop it.
std::string storedHex(const std::string &column)
{
    // PostgreSQL's form converts the column to UTF-8 bytes and hex-encodes them; the others apply
    // hex() to the column. Both are upper-cased, so "ab" reads 6162 either way.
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
    // All 128 bytes from 0x80 to 0xFF, each once.
    std::string high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high += char(c);
    const std::pair<const char *, std::string> cases[] = {
        {"ordinary", "http://server/email"}, {"empty", ""}, {"highBytes", high}};
    for (const auto &[entry, value] : cases) {
        ASSERT_TRUE(
            runner.RunSQL({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                           {"-", "Bytes", entry, value}},
                          false))
            << (shown.empty() ? std::string() : shown.back());
        // What the program hands the driver is the text of the workstation's code page.
        const QString given = ToQString(value);
        const auto stored =
            TestDb::Query("select i_value, " + storedHex("i_value") + ", " + storedHex("i_entry") +
                          " from av_ini where i_entry = '" + entry + "'");
        ASSERT_EQ(stored.size(), 1u) << entry;
        // The value reads back as the code page's text of what was given. Its stored bytes are
        // exactly that text's UTF-8 with nothing added, and the entry is stored byte for byte.
        EXPECT_EQ(stored[0][0], FromQString(given)) << entry;
        EXPECT_EQ(stored[0][1], given.toUtf8().toHex().toUpper().toStdString()) << entry;
        EXPECT_EQ(stored[0][2], QByteArray(entry).toHex().toUpper().toStdString()) << entry;
    }
    // A bound value finds the stored row exactly: nothing was added on either side.
    for (const auto &[entry, value] : cases) {
        ASSERT_TRUE(
            runner.RunSQL({"select * from av_ini where i_entry = ? and i_value = ?", {entry, value}}, true))
            << entry;
        EXPECT_EQ(runner.fieldText("i_value"), FromQString(ToQString(value))) << entry;
    }
    EXPECT_TRUE(shown.empty());
}

// A statement expected to fail and the table its message must name. PrintTo lets gtest label each
// case by its name.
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
    // PostgreSQL fails to cast a text to integer and quotes that text; MariaDB raises a custom
    // SQLSTATE carrying the message. SQLite gets an empty statement, which the test skips.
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
        // Binds one "-" when the statement has a placeholder, and none otherwise.
        const std::vector<std::string> values(c.sql.find('?') == std::string::npos ? 0 : 1, "-");
        EXPECT_FALSE(runner.RunSQL({c.sql, values}, false)) << c.name;
        ASSERT_EQ(shown.size(), 1u) << c.name;
        // With no table named, the phrase must not appear at all. Otherwise it starts the message,
        // and the engine's text follows it.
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
    // The missing table is created with no message and no counted failure. The select's result is
    // false because the new table is empty.
    EXPECT_FALSE(TestDb::TableExists("cardsext"));
    EXPECT_FALSE(runner.RunSQL({"select * from cardsext", {}}, true));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(runner.failureCount(), 0);
    EXPECT_TRUE(TestDb::TableExists("cardsext"));
    const auto columns = TestDb::Query("select * from cardsext");
    EXPECT_TRUE(columns.empty());
    // Now present: the same query runs and finds no row, and nothing is created again.
    EXPECT_FALSE(runner.RunSQL({"select * from cardsext", {}}, true));
    EXPECT_TRUE(shown.empty());
}

TEST_F(DatabaseTest, failedCardsExtCreationIsShownAndNotRetried)
{
    // Any missing table whose name holds "cardsext" asks for the creation; with the table already
    // there, the creation is refused and that refusal is what the operator sees.
    TestDb::Exec(CreateCardsExt.sql);
    // The difference covers this call alone: the failed select plus a single creation attempt.
    const int statementsBefore = runner.statementCount();
    EXPECT_FALSE(runner.RunSQL({"select * from cardsext_archive", {}}, true));
    EXPECT_EQ(runner.statementCount() - statementsBefore, 2) << "one select and one creation attempt";
    ASSERT_EQ(shown.size(), 1u);
    // The creation's refusal is shown in place of the missing-table phrase, and it counts once.
    EXPECT_EQ(shown[0].find("Invalid object name"), std::string::npos) << shown[0];
    EXPECT_EQ(runner.failureCount(), 1);
}

TEST_F(DatabaseTest, lowerCaseInvalidDoesNotCreateTheTable)
{
    // A failure whose text says "invalid" in lower case and names cardsext.
    Statement failing;
    // Each engine fails with a text holding lower-case "invalid" and "cardsext": PostgreSQL
    // through a cast, MariaDB through a raised SQLSTATE, SQLite through a trigger that aborts the
    // insert.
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
    EXPECT_FALSE(runner.RunSQL(failing, false));
    // Creation follows only a missing table, so this text is shown as the engine gave it and no
    // table appears.
    EXPECT_FALSE(TestDb::TableExists("cardsext"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("invalid"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("cardsext"), std::string::npos) << shown[0];
}

TEST_F(DatabaseTest, cardExtCreationIsRefusedTheSecondTime)
{
    // The first run makes the table. The second is refused because the table exists, and that
    // refusal is shown once.
    EXPECT_TRUE(runner.RunSQL(CreateCardExt, false));
    EXPECT_TRUE(TestDb::TableExists("cardext"));
    EXPECT_FALSE(runner.RunSQL(CreateCardExt, false));
    EXPECT_EQ(shown.size(), 1u);
}

TEST(DatabaseOpen, missingDataSourceFailsWithTheEngineText)
{
    Connection connection;
    connection.setAliasName("NoSuchSource");
    try {
        connection.open();
        FAIL() << "opened a missing DSN";
    } catch (const DbFailure &failure) {
        EXPECT_NE(std::string(failure.what()).find("Data source name not found"), std::string::npos)
            << failure.what();
    }
}

TEST(DatabaseOpen, refusedPasswordIsNeverInTheMessage)
{
    // Without a server there is no login to refuse, so the test ends at once.
    if (!ServerBackend())
        return; // SQLite asks for no credentials
    Connection connection;
    connection.setAliasName("Kestrin");
    const std::string wrong = "Wr0ngSecretForTest";
    connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + wrong};
    try {
        connection.open();
        FAIL() << "a wrong password was accepted";
    } catch (const DbFailure &failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find(RefusedLoginText()), std::string::npos) << message;
        // Neither the offered password nor the real one may appear in the failure's text.
        EXPECT_EQ(message.find(wrong), std::string::npos);
        EXPECT_EQ(message.find(TestDb::Password()), std::string::npos);
    }
}

} // namespace
