#pragma once

#include "OdbcSession.h"
#include "Statement.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class StatementRunner;

// Option rows of av_ini (i_user, i_group, i_entry, i_value), addressed by user, group and entry.

// value = the i_value of the key's first row, or def when the key has no row (or the select failed).
void DBIni_Read(StatementRunner &runner, const std::string &user, const std::string &group,
                const std::string &entry, const std::string &def, std::string &value);

// Stores value under the key: every row of the key is updated when one exists, otherwise one row
// is inserted. A failed update is shown only when the key turns out to have a row; without one,
// the insert decides. True when the value was stored and nothing it showed failed. One statement
// when the key has a row, two when it has none.
bool DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                 const std::string &entry, const std::string &value);

// The two statements of a write, in the engine's form. The update of every row of the key tells
// whether the key has a row: as the rows it matched, or where the engine counts only the rows it
// changed (MariaDB), as the one column "matched" of its one row (run it as a query). The insert
// adds the key's row only when the key has none, safe on its own against a second writer of the
// same key whatever isolation the connection keeps; its count is the rows it inserted.
Statement UpdateOptionRows(OdbcEngine engine, const std::string &user, const std::string &group,
                           const std::string &entry, const std::string &value);
bool UpdateCountsItsRows(OdbcEngine engine);
Statement InsertOptionIfMissing(OdbcEngine engine, const std::string &user, const std::string &group,
                                const std::string &entry, const std::string &value);

// Several keys of one user read in one statement, so that loading costs one round trip to the
// database whatever the number of options.
struct OptionKey
{
    std::string group;
    std::string entry;
};
class OptionValues
{
public:
    // The i_value of the key's first row, or def when the key has no row.
    std::string value(const std::string &group, const std::string &entry, const std::string &def) const;
    void add(const std::string &group, const std::string &entry, const std::string &value);

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
};
// False when the read failed; the runner has shown why, and values holds nothing.
bool DBIni_ReadAll(StatementRunner &runner, const std::string &user, const std::vector<OptionKey> &keys,
                   OptionValues &values);

// A flag is on when its first character is "1" or "Y".
bool IsFlagOn(const std::string &text);
