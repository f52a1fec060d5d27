#pragma once

#include <string>
#include <vector>

// Query: open the statement and report whether rows came back. Command: execute it.
enum class QueryMode { Query, Command };

// One SQL text with the values bound to its "?" placeholders, in order.
struct Statement
{
    std::string sql;
    std::vector<std::string> values;
};
