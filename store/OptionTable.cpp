#include "OptionTable.h"

#include "Database.h"
#include "Failure.h"
#include "Text.h"

#include <optional>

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

OptionRead DBIni_Read(StatementRunner &runner, const std::string &user, const std::string &group,
                      const std::string &entry, const std::string &def)
{
    RunResult result = runner.RunSQL(selectKey(user, group, entry), QueryMode::Query);
    OptionRead read{def, {}};
    // A value that cannot be read is the empty text, its failure shown.
    if (result.hasRows())
        read.value = result.text(0, "i_value");
    read.failures = std::move(result.failures);
    return read;
}

Statement UpdateOptionRows(OdbcEngine engine, const std::string &user, const std::string &group,
                           const std::string &entry, const std::string &value)
{
    // Keyed on the option: run twice, it leaves what it leaves once.
    // MariaDB's update counts only the rows whose value changed: with a count of the key's rows
    // after it, as one compound statement, it is still one exchange with the server.
    if (UpdateCountsItsRows(engine))
        return {"begin not atomic update av_ini set i_value = ? where i_user = ? and i_group = ? and "
                "i_entry = ?; select count(*) as matched from av_ini where i_user = ? and i_group = ? and "
                "i_entry = ?; end",
                {value, user, group, entry, user, group, entry},
                true};
    return {"update av_ini set i_value = ? where i_user = ? and i_group = ? and i_entry = ?",
            {value, user, group, entry},
            true};
}

bool UpdateCountsItsRows(OdbcEngine engine)
{
    return engine == OdbcEngine::Mariadb;
}

Statement InsertOptionIfMissing(OdbcEngine engine, const std::string &user, const std::string &group,
                                const std::string &entry, const std::string &value)
{
    // Every form may run again on a new connection: the second finds the first's row, if it was
    // applied, and inserts nothing.
    std::string insert = "insert into av_ini (i_user, i_group, i_entry, i_value) select ?, ?, ?, ?";
    if (engine == OdbcEngine::Mariadb)
        insert += " from dual";
    insert += " where not exists (select 1 from av_ini where i_user = ? and i_group = ? and i_entry = ?)";
    std::vector<std::string> values{user, group, entry, value, user, group, entry};
    switch (engine) {
    case OdbcEngine::Postgres:
        // PostgreSQL reads a table as it was when the statement started, so two inserts could each
        // find no row. A lock of the key's own comes first, held to the end of the transaction, and
        // the insert after it reads the committed rows afresh: a second writer waits for the first
        // and then finds its row. The driver sends the three statements as one message, one
        // transaction; read committed is what makes each read afresh, whatever the data source
        // keeps. The lock's name is the key's parts, each after a character they cannot hold.
        values.insert(values.begin(), {user, group, entry});
        return {"set transaction isolation level read committed; select pg_advisory_xact_lock(hashtext("
                "'av_ini' || chr(1) || ? || chr(1) || ? || chr(1) || ?)); " +
                    insert,
                values, true};
    case OdbcEngine::Mariadb:
        // InnoDB in repeatable read locks what an insert's select reads: a second writer waits for
        // the first, or of two that both found no row, one is told of a deadlock (and finds the
        // other's row when it tries again). The isolation is asked for this one statement.
        return {"begin not atomic set transaction isolation level repeatable read; " + insert + "; end",
                values, true};
    case OdbcEngine::Sqlite:
    case OdbcEngine::Other:
        break;
    }
    // SQLite takes the file's write lock as a writing statement starts, before it reads: a second
    // writer waits for it (the driver's busy wait) and then finds the row.
    return {insert, values, true};
}

namespace {

// One try of a write: stored, failed with the failures to show, or lost to another writer of the
// same key (nothing to show then: the write is tried again).
struct WriteTry
{
    enum class Kind { Stored, Failed, Conflict };
    Kind kind;
    std::vector<std::string> failures;
};

WriteTry WriteOnce(StatementRunner &runner, const std::string &user, const std::string &group,
                   const std::string &entry, const std::string &value, bool lastTry)
{
    using Kind = WriteTry::Kind;
    // The update first: when the key has a row, which is the usual case, that is the one
    // statement of the write. Its failure is held back until the select has told whether it
    // matters: an account may be refused updates but not inserts, and a connection lost under
    // the update is back for the select, so a key without a row is still stored by the insert.
    const OdbcEngine engine = runner.connection().engine();
    const bool counted = UpdateCountsItsRows(engine);
    RunResult update = runner.RunSQL(UpdateOptionRows(engine, user, group, entry, value),
                                     counted ? QueryMode::Query : QueryMode::Command);
    const bool updated = !update.failed();
    if (updated && counted) {
        // The count is read after the update ran: when reading it failed, whether the key has a row
        // is not known, and neither a confirmation nor an insert may follow. No row at all is as
        // unknown: the statement always gives one.
        const std::optional<std::string> matched =
            update.hasRows() ? update.exactText(0, "matched") : std::nullopt;
        if (update.failed())
            return {Kind::Failed, std::move(update.failures)};
        if (!matched)
            return {Kind::Failed,
                    {"The database gave no count of the option's rows; the value may not be stored"}};
        if (*matched != "0")
            return {Kind::Stored, {}};
    } else if (updated && update.rowsAffected > 0) {
        return {Kind::Stored, {}};
    } else if (!updated && update.unanswered) {
        // The database stopped answering: a select now would only wait as long again.
        return {Kind::Failed, std::move(update.failures)};
    } else if (!updated) {
        // The key has a row that the update could not change: that failure is the outcome, and an
        // insert would only add a second row. When the select failed too, it is not known whether
        // the key has a row; its failure is shown and nothing more is tried.
        RunResult select = runner.RunSQL(selectKey(user, group, entry), QueryMode::Query);
        if (select.hasRows())
            return {Kind::Failed, std::move(update.failures)};
        if (select.failed())
            return {Kind::Failed, std::move(select.failures)};
    }
    // The key had no row: the insert adds it unless another writer has meanwhile. Then the write is
    // made again, and its update stores this value over the other's, as the later of the two (on the
    // last try the other's row stays, as if this write had come first). After a failed update its
    // count is not asked: a view's insert trigger, say, reports no row.
    RunResult insert =
        runner.RunSQL(InsertOptionIfMissing(engine, user, group, entry, value), QueryMode::Command);
    if (insert.ran())
        return {updated && insert.rowsAffected <= 0 && !lastTry ? Kind::Conflict : Kind::Stored, {}};
    if (!lastTry && insert.lastKind == DbFailure::Kind::WriteConflict)
        return {Kind::Conflict, {}};
    return {Kind::Failed, std::move(insert.failures)};
}

} // namespace

Outcome DBIni_Write(StatementRunner &runner, const std::string &user, const std::string &group,
                    const std::string &entry, const std::string &value)
{
    const StatementRunner::Busy busy(runner);
    // A write that lost to another writer of the same key (InnoDB's deadlock, or a row inserted
    // between its update and its insert) is run again: its update then finds the row the other one
    // inserted. Up to three times in all.
    const int tries = 3;
    WriteTry outcome{WriteTry::Kind::Conflict, {}};
    for (int attempt = 1; outcome.kind == WriteTry::Kind::Conflict; ++attempt)
        outcome = WriteOnce(runner, user, group, entry, value, attempt == tries);
    // Every failure of a write ends it as failed: stored means nothing failed.
    return outcome.kind == WriteTry::Kind::Stored ? Outcome::stored()
                                                  : Outcome::failed(std::move(outcome.failures));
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

OptionValues DBIni_ReadAll(StatementRunner &runner, const std::string &user,
                           const std::vector<OptionKey> &keys)
{
    if (keys.empty())
        return {};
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

    RunResult result = runner.RunSQL(select, QueryMode::Query);
    OptionValues read;
    // A value that cannot be read, or a column the statement names but the result lacks, is a
    // failure like the engine's own: the row it is in is the last read.
    for (std::size_t row = 0; row < result.rows.size() && !result.failed(); ++row) {
        const std::string value = result.text(row, "i_value");
        const auto key = TryStrToInt(result.text(row, "arvset_key"));
        if (key && *key >= 0 && std::size_t(*key) < keys.size())
            read.add(keys[std::size_t(*key)].group, keys[std::size_t(*key)].entry, value);
    }
    // The rows end without a failure, or the statement or a value failed: then nothing was read.
    if (result.failed()) {
        OptionValues failed;
        failed.failures = std::move(result.failures);
        return failed;
    }
    return read;
}

bool IsFlagOn(const std::string &text)
{
    return !text.empty() && (text[0] == '1' || text[0] == 'Y');
}
