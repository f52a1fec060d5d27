// How the credentials reach the connection: as values of their own, which no character of theirs
// can turn into another connection attribute, and never in a failure's text.

#include "Database.h"
#include "Failure.h"
#include "Records.h"
#include "RunnerFixture.h"
#include "TestSupport.h"
#include "Text.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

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
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite asks for no credentials";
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
        EXPECT_EQ(message.find(wrong), std::string::npos);
        EXPECT_EQ(message.find(TestDb::Password()), std::string::npos);
    }
}

struct MaskCase
{
    const char *name;
    const char *password;
    const char *shown; // what stands for the password in the driver's text
    friend void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }
};

class RefusingDriver : public ::testing::TestWithParam<MaskCase>
{
};

// A driver that repeats the password in its refusal: the failure carries its text, the password
// masked wherever it stands.
TEST_P(RefusingDriver, engineTextNeverHoldsThePassword)
{
    const MaskCase c = GetParam();
    Connection connection;
    connection.setAliasName("Refusing");
    connection.params() = {"User Name=someone", std::string("Password=") + c.password};
    try {
        connection.open();
        FAIL() << "the test driver connected";
    } catch (const DbFailure &failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "[unixODBC][arvset test driver]Login refused for user someone with password " +
                      std::string(c.shown) + " (" + c.shown + ")");
    }
    EXPECT_FALSE(connection.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusingDriver,
                         ::testing::Values(MaskCase{"plain", "s3cret-Pw", "***"},
                                           MaskCase{"separators", "a;b}=c{", "***"},
                                           MaskCase{"maskItself", "*", "***"}, MaskCase{"none", "", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// A credential text that tries to name another database file reaches the driver as a value of its
// own: the connection opens the data source's own database and the other file never appears.
TEST(DatabaseOpen, credentialTextCannotNameAnotherDatabase)
{
    if (CurrentBackend() != Backend::Sqlite)
        GTEST_SKIP() << "the server case is the role below";
    TestDb::Reset();
    TestDb::CreateSchema();
    TestDb::AddOperator("first", "p1");
    TestDb::Close();
    ProgramFolder other;
    const std::string attack = "x;Database=" + other.path("other.db");
    Connection connection;
    connection.setAliasName("Kestrin");
    connection.params() = {"User Name=" + attack, "Password=" + attack + "}"};
    connection.open();
    StatementRunner runner(connection);
    const RunResult found =
        runner.RunSQL({"select * from sysopr where userid = ?", {"first"}}, QueryMode::Query);
    ASSERT_TRUE(found.hasRows()) << (found.failures.empty() ? std::string() : found.failures.front());
    EXPECT_FALSE(other.exists("other.db"));
    EXPECT_FALSE(other.exists("other.db}"));
}

} // namespace
