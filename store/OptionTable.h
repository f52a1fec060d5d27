#pragma once

#include <string>

class StatementRunner;

// Option rows of av_ini (i_user, i_group, i_entry, i_value), addressed by user, group and entry.

// value = the i_value of the key's first row, or def when the key has no row (or the select failed).
void DBIni_Read(StatementRunner &runner, const std::string &user, const std::string &group,
                const std::string &entry, const std::string &def, std::string &value);

// Updates every row of the key when one exists, otherwise inserts one row.
void DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                 const std::string &entry, const std::string &value);

// A flag is on when its first character is "1" or "Y".
bool IsFlagOn(const std::string &text);
