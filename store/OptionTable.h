#pragma once

#include "OdbcSession.h"
#include "Outcome.h"
#include "Statement.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class StatementRunner;

// Option rows of av_ini (i_user, i_group, i_entry, i_value), addressed by user, group and entry.

// The i_value of the key's first row, or def when the key has no row (or the select failed); the
// empty text when the value could not be read. The failures to show come with it.
struct OptionRead
{
    std::string value;
    std::vector<std::string> failures;
};
OptionRead DBIni_Read(StatementRunner &runner, const std::string &user, const std::string &group,
                      const std::string &entry, const std::string &def);

// Stores value under the key: every row of the key is updated when one exists, otherwise one row
// is inserted. A failed update is shown only when the key turns out to have a row; without one,
// the insert decides. Stored when the value was stored and nothing failed; otherwise failed with
// the failures to show. One statement when the key has a row, two when it has none.
Outcome DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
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

    // The failures of the read, to show; when there are any, no value was read.
    std::vector<std::string> failures;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
};
// The values read; when the read failed, none, with the failures to show (a result without a
// column the statement names is one of them). Throws nothing for what the database gives.
OptionValues DBIni_ReadAll(StatementRunner &runner, const std::string &user,
                           const std::vector<OptionKey> &keys);

// A flag is on when its first character is "1" or "Y".
bool IsFlagOn(const std::string &text);
