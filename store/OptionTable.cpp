#include "OptionTable.h"

#include "Database.h"
#include "Text.h"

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
    if (runner.RunSQL(selectKey(user, group, entry), QueryMode::Query))
        value = runner.fieldText("i_value");
    else
        value = def;
}

bool DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                 const std::string &entry, const std::string &value)
{
    const FailureWatch watch(runner);
    // The update first: when the key has a row, which is the usual case, that is the one
    // statement of the write. Its failure is held back until the select has told whether it
    // matters: an account may be refused updates but not inserts, and a connection lost under
    // the update is back for the select, so a key without a row is still stored by the insert.
    std::string updateFailure;
    const bool updated = runner.RunSQLQuietly(
        {"update av_ini set i_value = ? where i_user = ? and i_group = ? and i_entry = ?",
         {value, user, group, entry}},
        QueryMode::Command, updateFailure);
    if (updated && runner.rowsAffected() > 0)
        return true;
    // No row changed: the key may have none, or (on engines that count only rows whose value
    // changed) a row that already holds the value. The select decides, as it would have first.
    const FailureWatch selectWatch(runner);
    const bool found = runner.RunSQL(selectKey(user, group, entry), QueryMode::Query);
    if (!updated) {
        // The key has a row that the update could not change: that failure is the outcome, and an
        // insert would only add a second row. When the select failed too, it is not known whether
        // the key has a row; its failure is shown and nothing more is tried.
        if (found)
            runner.showFailure(updateFailure);
        if (found || selectWatch.failed())
            return false;
    }
    if (!found)
        runner.RunSQL({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                       {user, group, entry, value}},
                      QueryMode::Command);
    return !watch.failed();
}

std::string OptionValues::value(const std::string &group, const std::string &entry,
                                const std::string &def) const
{
    const auto found = m_values.find({group, entry});
    return found == m_values.end() ? def : found->second;
}

void OptionValues::add(const std::string &group, const std::string &entry, const std::string &value)
{
    // The first row of a key is its value, as for a single read.
    m_values.emplace(std::pair{group, entry}, value);
}

bool DBIni_ReadAll(StatementRunner &runner, const std::string &user, const std::vector<OptionKey> &keys,
                   OptionValues &values)
{
    if (keys.empty())
        return true;
    // Each row says which key it belongs to by the database's own comparison, the one a read of
    // that key alone would use (a case-insensitive collation matches other spellings too).
    // The text depends only on the number of keys; every value is bound.
    Statement select{"select i_user, i_group, i_entry, i_value, case", {}};
    std::string where = " from av_ini where i_user = ? and (";
    std::vector<std::string> whereValues{user};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        select.sql += " when i_group = ? and i_entry = ? then " + std::to_string(i);
        select.values.insert(select.values.end(), {keys[i].group, keys[i].entry});
        where += i == 0 ? "(i_group = ? and i_entry = ?)" : " or (i_group = ? and i_entry = ?)";
        whereValues.insert(whereValues.end(), {keys[i].group, keys[i].entry});
    }
    select.sql += " end as arvset_key" + where + ")";
    select.values.insert(select.values.end(), whereValues.begin(), whereValues.end());

    const FailureWatch watch(runner);
    OptionValues read;
    for (bool row = runner.RunSQL(select, QueryMode::Query); row; row = runner.nextRow()) {
        const std::string value = runner.fieldText("i_value");
        const auto key = TryStrToInt(runner.fieldText("arvset_key"));
        if (key && *key >= 0 && std::size_t(*key) < keys.size())
            read.add(keys[std::size_t(*key)].group, keys[std::size_t(*key)].entry, value);
    }
    if (watch.failed())
        return false;
    values = std::move(read);
    return true;
}

bool IsFlagOn(const std::string &text)
{
    return !text.empty() && (text[0] == '1' || text[0] == 'Y');
}
