// A statement the program gave up on at its bound must not apply afterwards: the operator was told
// it failed. The server ends it at the same bound, whatever it was waiting for.

#include "Database.h"
#include "OdbcError.h"
#include "RunnerFixture.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The fixture makes the tables afresh.
using StatementBound = RunnerTest;

TEST_F(StatementBound, aWriteGivenUpWhileAnotherWriterHoldsTheRowDoesNotApplyLater)
{
    if (!ServerBackend())
        GTEST_SKIP() << "SQLite's wait for a locked file is a bound of the driver's own (Bounds tests)";
    if (CurrentBackend() == Backend::Mariadb)
        GTEST_SKIP()
            << "MariaDB's driver keeps its bound on the client alone; the server is not given one yet";
    TestDb::Exec("delete from av_ini");
    TestDb::Exec("insert into av_ini values ('-', 'Cards', 'HidePin', 'before')");

    // Another writer holds the row in a transaction of its own.
    Connection holder;
    UseTestLogin(holder);
    holder.open();
    holder.beginTransaction();
    holder.session().run(QStringLiteral("update av_ini set i_value = 'holder' where i_entry = 'HidePin'"), {},
                         0);

    // The program's write, on a data source with the program's bounds alone, waits for the row.
    Connection writer;
    UseTestLogin(writer);
    writer.setAliasName("BoundedByProgram");
    writer.open();
    const auto started = std::chrono::steady_clock::now();
    try {
        writer.session().run(
            QStringLiteral("update av_ini set i_value = 'given up' where i_entry = 'HidePin'"), {}, 0);
        ADD_FAILURE() << "the write did not wait for the row";
    } catch (const OdbcError &error) {
        EXPECT_EQ(error.kind(), OdbcError::Kind::NoAnswer) << error.text().toStdString();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(TestBound + 3));

    // The other writer lets go; were the given-up statement still running on the server, it
    // would apply now.
    holder.rollback();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(TestDb::OptionRows(), std::vector<std::string>{"-/Cards/HidePin=before"});
}

// A rollback takes back a setting made inside its transaction: the bound is sent again after it.
TEST_F(StatementBound, theServerKeepsTheBoundAfterARolledBackTransaction)
{
    if (CurrentBackend() != Backend::Postgres)
        GTEST_SKIP() << "only PostgreSQL is given the bound in the statement's text";
    Connection connection;
    UseTestLogin(connection);
    connection.open();
    connection.beginTransaction();
    connection.session().run(QStringLiteral("select 1"), {}, 1);
    connection.rollback();
    ASSERT_TRUE(connection.isOpen());
    const OdbcResult shown = connection.session().run(QStringLiteral("show statement_timeout"), {}, 1);
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0][0].text.toStdString(), "30s");
}

} // namespace
