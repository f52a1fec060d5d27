#pragma once

#include "Database.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// A statement runner on a fresh test database holding the product tables, with the failures it
// would show collected in `shown`.
class RunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestDb::Reset();
        TestDb::CreateSchema();
        connection.setAliasName("Kestrin");
        if (!TestDb::UserName().empty())
            connection.params() = {"User Name=" + TestDb::UserName(), "Password=" + TestDb::Password()};
        connection.open();
    }

    Connection connection;
    std::vector<std::string> shown;
    StatementRunner runner{connection, [this](const std::string &message) { shown.push_back(message); }};
};
