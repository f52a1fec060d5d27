#pragma once

#include "Database.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The test database's source and login, as the window passes them.
inline void UseTestLogin(Connection &connection)
{
    connection.setAliasName("Kestrin");
    if (!TestDb::UserName().empty())
        connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + TestDb::Password()};
}

// The failures a statement or a store function came back with added to shown, in order, as a page
// shows them; the result handed on.
template <class Result> Result Collected(Result result, std::vector<std::string> &shown)
{
    shown.insert(shown.end(), result.failures.begin(), result.failures.end());
    return result;
}

// A statement runner on a fresh test database holding the product tables; `shown` collects the
// failures that came back, as a page would show them.
class RunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestDb::Reset();
        TestDb::CreateSchema();
        UseTestLogin(connection);
        connection.open();
    }

    // Runs a statement, its failures added to shown.
    RunResult run(const Statement &statement, QueryMode mode)
    {
        return Collected(runner.RunSQL(statement, mode), shown);
    }
    // A store function's outcome, its failures added to shown.
    template <class Result> Result collect(Result result) { return Collected(std::move(result), shown); }

    Connection connection;
    std::vector<std::string> shown;
    StatementRunner runner{connection};
};
