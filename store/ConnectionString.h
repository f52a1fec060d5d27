#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// ODBC connection strings: "attribute=value" pairs joined by ";". A value in braces may hold any
// character; a "}" inside it is doubled.

// value in braces, each "}" doubled: it reaches the driver as one value, whatever it holds.
std::string QuoteOdbcValue(const std::string &value);

// The value as it stands when no character of it needs quoting (letters, digits and the like), or
// quoted. Some drivers (psqlODBC for UID) take braces around a plain value as part of it, so a
// plain value is best passed bare; one holding ";", "{", "}", "=" or an outer blank needs them.
std::string OdbcValue(const std::string &value);

// "DSN={dsn};UID={user};PWD={password}", every value quoted.
std::string OdbcConnectionString(const std::string &dsn, const std::string &user,
                                 const std::string &password);

using OdbcAttributes = std::vector<std::pair<std::string, std::string>>;

// The attributes of a connection string, by the same rules, values unquoted; nothing when it is
// malformed (a brace left open, text after a closing brace, an attribute without "=").
std::optional<OdbcAttributes> ParseOdbcConnectionString(const std::string &text);
