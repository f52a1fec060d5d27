#include "OptionTable.h"

#include "Database.h"

namespace {

// The columns are named, not "*": a result's columns are then those of the text whatever order
// the table has now. SQLite's driver describes a "*" by the table as it was when the connection
// last read it, so a table another program made again in another order would give its values
// under the old names.
Statement selectKey(const std::string &user, const std::string &group, const std::string &entry)
{
    return {"select i_user, i_group, i_entry, i_value from av_ini where i_user = ? and i_group = ? and "
            "i_entry = ?",
            {user, group, entry}};
}

} // namespace

void DBIni_Read(StatementRunner &runner, const std::string &user, const std::string &group,
                const std::string &entry, const std::string &def, std::string &value)
{
    if (runner.RunSQL(selectKey(user, group, entry), true))
        value = runner.fieldText("i_value");
    else
        value = def;
}

void DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                 const std::string &entry, const std::string &value)
{
    if (runner.RunSQL(selectKey(user, group, entry), true))
        runner.RunSQL({"update av_ini set i_value = ? where i_user = ? and i_group = ? and i_entry = ?",
                       {value, user, group, entry}},
                      false);
    else
        runner.RunSQL({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                       {user, group, entry, value}},
                      false);
}

bool IsFlagOn(const std::string &text)
{
    return !text.empty() && (text[0] == '1' || text[0] == 'Y');
}
