#include "OptionTable.h"

#include "Database.h"
#include "Failure.h"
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

namespace {

enum class WriteOutcome { Stored, Failed, Conflict };

// A failure of a write transaction that lost to another writer of the same rows, and succeeds
// when run again.
struct WriteFailure
{
    std::string text;
    bool conflict = false;
};

Statement updateKey(const std::string &user, const std::string &group, const std::string &entry,
                    const std::string &value)
{
    return {"update av_ini set i_value = ? where i_user = ? and i_group = ? and i_entry = ?",
            {value, user, group, entry}};
}

// The select and the insert of a key without a row, as one serializable transaction: two writers
// of the same new key cannot both find it missing and both insert; one of them waits for the other
// or is told of the conflict instead. A row found here (another writer's, just inserted) is updated.
WriteOutcome InsertAlone(StatementRunner &runner, Connection &connection, const std::string &user,
                         const std::string &group, const std::string &entry, const std::string &value,
                         bool lastTry)
{
    WriteFailure failure;
    try {
        OdbcSession::Transaction transaction(connection.session(), true);
        const auto run = [&](const Statement &statement, QueryMode mode) {
            std::string text;
            const bool result = runner.RunSQLQuietly(statement, mode, text);
            if (!text.empty())
                failure = {text, runner.lastFailureKind() == DbFailure::Kind::WriteConflict};
            return result;
        };
        // An insert of nothing comes first: on SQLite it takes the file's write lock before
        // anything is read, so that two writers wait for each other in turn rather than each for
        // the other's read to end; elsewhere it costs one statement. It asks for no right the
        // insert would not.
        run({"insert into av_ini (i_user, i_group, i_entry, i_value) select i_user, i_group, "
             "i_entry, i_value from av_ini where 1 = 0",
             {}},
            QueryMode::Command);
        if (failure.text.empty() && run(selectKey(user, group, entry), QueryMode::Query))
            run(updateKey(user, group, entry, value), QueryMode::Command);
        else if (failure.text.empty())
            run({"insert into av_ini (i_user, i_group, i_entry, i_value) values (?, ?, ?, ?)",
                 {user, group, entry, value}},
                QueryMode::Command);
        // Unless committed, the transaction rolls back as it goes; a doubt about its state closes
        // the connection, and the next statement opens a fresh one.
        if (failure.text.empty())
            transaction.commit();
    } catch (const OdbcError &refused) {
        failure = {FromQString(refused.text()), refused.kind() == OdbcError::Kind::WriteConflict};
    }
    if (failure.text.empty())
        return WriteOutcome::Stored;
    if (!lastTry && failure.conflict)
        return WriteOutcome::Conflict;
    runner.showFailure(failure.text);
    return WriteOutcome::Failed;
}

WriteOutcome WriteOnce(StatementRunner &runner, Connection &connection, const std::string &user,
                       const std::string &group, const std::string &entry, const std::string &value,
                       bool lastTry)
{
    // The update first: when the key has a row, which is the usual case, that is the one
    // statement of the write. Its failure is held back until the select has told whether it
    // matters: an account may be refused updates but not inserts, and a connection lost under
    // the update is back for the select, so a key without a row is still stored by the insert.
    std::string updateFailure;
    const bool updated =
        runner.RunSQLQuietly(updateKey(user, group, entry, value), QueryMode::Command, updateFailure);
    if (updated && runner.rowsAffected() > 0)
        return WriteOutcome::Stored;
    if (!updated && runner.lastFailureUnanswered()) {
        // The database stopped answering: a select now would only wait as long again.
        runner.showFailure(updateFailure);
        return WriteOutcome::Failed;
    }
    if (!updated) {
        // The key has a row that the update could not change: that failure is the outcome, and an
        // insert would only add a second row. When the select failed too, it is not known whether
        // the key has a row; its failure is shown and nothing more is tried. This select also
        // brings the connection back after the failure, before a transaction starts on it.
        const bool found = runner.RunSQL(selectKey(user, group, entry), QueryMode::Query);
        if (found)
            runner.showFailure(updateFailure);
        if (found || runner.lastFailed())
            return WriteOutcome::Failed;
    }
    // No row changed: the key may have none, or (on engines that count only rows whose value
    // changed) a row that already holds the value.
    return InsertAlone(runner, connection, user, group, entry, value, lastTry);
}

} // namespace

bool DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                 const std::string &entry, const std::string &value)
{
    const StatementRunner::Busy busy(runner);
    // A write that lost to another writer of the same key is run again: its update then finds the
    // row the other one inserted. PostgreSQL may cancel both writers of one conflict, so a lost
    // write is tried up to three times in all.
    const int tries = 3;
    WriteOutcome outcome = WriteOutcome::Conflict;
    for (int attempt = 1; outcome == WriteOutcome::Conflict; ++attempt)
        outcome = WriteOnce(runner, runner.connection(), user, group, entry, value, attempt == tries);
    // Every failure a write shows ends it as failed: stored means nothing failed.
    return outcome == WriteOutcome::Stored;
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

    OptionValues read;
    for (bool row = runner.RunSQL(select, QueryMode::Query); row; row = runner.nextRow()) {
        const std::string value = runner.fieldText("i_value");
        const auto key = TryStrToInt(runner.fieldText("arvset_key"));
        if (key && *key >= 0 && std::size_t(*key) < keys.size())
            read.add(keys[std::size_t(*key)].group, keys[std::size_t(*key)].entry, value);
    }
    // The rows end without a failure, or the statement, a fetch or a value failed (and was shown).
    if (runner.lastFailed())
        return false;
    values = std::move(read);
    return true;
}

bool IsFlagOn(const std::string &text)
{
    return !text.empty() && (text[0] == '1' || text[0] == 'Y');
}
