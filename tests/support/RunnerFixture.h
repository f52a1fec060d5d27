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

// A statement runner on a fresh test database holding the product tables, with the failures it
// would show collected in `shown`.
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

    Connection connection;
    std::vector<std::string> shown;
    StatementRunner runner{connection, [this](const std::string &message) { shown.push_back(message); }};
};
