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
    // A command that may run twice with the same outcome as once (an update of one key to one
    // value): when its connection is lost it is run again on a new one. A query always may.
    bool repeatable = false;
};
