#include "Database.h"

#include "CardTables.h"
#include "Failure.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const char *const UserNameParam = "User Name=";
const char *const PasswordParam = "Password=";

// The value of the last parameter that starts with prefix; empty when there is none.
std::string paramValue(const std::vector<std::string> &params, const char *prefix)
{
    std::string value;
    for (const std::string &param : params) {
        if (param.rfind(prefix, 0) == 0)
            value = param.substr(std::strlen(prefix));
    }
    return value;
}

} // namespace

// A missing table is phrased alike on every engine, with its bare name in front of the engine's
// text: the operator reads the same on each, and the runner knows a missing "cardsext" by it.
DbFailure ToDbFailure(const OdbcError &error)
{
    const std::string table = FromQString(error.missingTable());
    std::string text = FromQString(error.text());
    if (!table.empty())
        text = "Invalid object name '" + table + "'. " + text;
    return DbFailure(text, table, error.kind());
}

void Connection::open()
{
    startOpening();
    finishOpening();
}

void Connection::startOpening()
{
    try {
        m_session.startOpening(ToQString(m_alias), ToQString(paramValue(m_params, UserNameParam)),
                               ToQString(paramValue(m_params, PasswordParam)));
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

void Connection::finishOpening()
{
    try {
        m_session.finishOpening();
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

Connection::Rows Connection::run(const Statement &statement, std::size_t maxRows)
{
    std::vector<QString> values;
    values.reserve(statement.values.size());
    for (const std::string &value : statement.values)
        values.push_back(ToQString(value));
    try {
        OdbcResult result = m_session.run(ToQString(statement.sql), values, maxRows);
        return {std::move(result.columns), std::move(result.rows), result.rowsAffected};
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

void Connection::beginTransaction()
{
    try {
        m_session.beginTransaction();
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

void Connection::commit()
{
    try {
        m_session.commit();
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

Connection::Transaction::Transaction(Connection &connection) : m_transaction(begun(connection.m_session)) {}

OdbcSession::Transaction Connection::Transaction::begun(OdbcSession &session)
{
    try {
        return OdbcSession::Transaction(session);
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

void Connection::Transaction::commit()
{
    try {
        m_transaction.commit();
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

bool RunResult::hasColumn(const std::string &column) const
{
    const QString name = ToQString(column);
    for (const QString &each : columns) {
        if (each.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QString> RunResult::value(std::size_t row, const std::string &column)
{
    const QString name = ToQString(column);
    for (std::size_t i = 0; i < columns.size() && row < rows.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const OdbcValue &read = rows[row][i];
        if (!read.unreadable.isEmpty()) {
            // A value the driver could not hand out is a failure like any other.
            failures.push_back(FromQString(read.unreadable));
            return std::nullopt;
        }
        return read.isNull ? QString() : read.text;
    }
    // So is one the result does not have: the caller goes on with the empty text and shows why.
    failures.push_back("Field '" + column + "' not found");
    return std::nullopt;
}

std::string RunResult::text(std::size_t row, const std::string &column)
{
    return FromQString(value(row, column).value_or(QString()));
}

std::optional<std::string> RunResult::exactText(std::size_t row, const std::string &column)
{
    const std::optional<QString> read = value(row, column);
    if (!read)
        return std::nullopt;
    return FromQStringExactly(*read);
}

StatementRunner::StatementRunner(Connection &connection) : m_connection(connection) {}

StatementRunner::~StatementRunner() = default;

StatementRunner::Busy::Busy(StatementRunner &runner) : runner(runner)
{
    // A statement inside another (the creation of a missing table) is part of the same wait.
    if (runner.m_busyDepth++ == 0 && runner.m_busy)
        runner.m_busy(true);
}

StatementRunner::Busy::~Busy()
{
    if (--runner.m_busyDepth == 0 && runner.m_busy)
        runner.m_busy(false);
}

RunResult StatementRunner::RunSQL(const Statement &statement, QueryMode mode, std::size_t maxRows)
{
    RunResult result;
    if (m_connection.callWaiting()) {
        // Its handles are in use by the waiting call: the statement is not run, and the waiting
        // one's state stays as it is.
        result.failures.push_back("A database call was made while another was still waiting; it was not run");
        return result;
    }
    const Busy busy(*this);
    // A statement that met a lost connection (a server restarted, a failover) is run once more on a
    // new one before anything is shown, when running it twice cannot apply anything twice: a query
    // reads, a repeatable command sets one key to one value. Not inside a transaction, whose
    // earlier statements went with the connection; not when this statement's own opening failed,
    // nor after a connection that was new for it, which would only be lost again.
    const bool repeatable = mode == QueryMode::Query || statement.repeatable;
    for (bool repeat = false;; repeat = true) {
        bool opened = false;
        const auto started = std::chrono::steady_clock::now();
        try {
            // A failure may have been a lost connection: the next statement starts on a fresh
            // one, so the operator's next action works once the server is back.
            // Within a transaction the connection goes with its earlier statements, and the session
            // then refuses until the transaction is rolled back: no new login is made for that.
            if (m_reopen && m_connection.session().inTransaction())
                m_connection.close();
            if (m_reopen || !m_connection.isOpen()) {
                m_reopen = false;
                opened = true;
                m_connection.open();
            }
            ++m_statements;
            Connection::Rows rows =
                m_connection.run(statement, mode == QueryMode::Query ? std::max<std::size_t>(maxRows, 1) : 0);
            result.columns = std::move(rows.columns);
            result.rows = std::move(rows.rows);
            result.rowsAffected = rows.rowsAffected;
            result.executed = true;
            // A value the driver could not hand out leaves the connection in doubt, as any failure
            // does: the next statement starts on a fresh one.
            for (const std::vector<OdbcValue> &row : result.rows) {
                for (const OdbcValue &value : row) {
                    if (!value.unreadable.isEmpty())
                        m_reopen = true;
                }
            }
            return result;
        } catch (const DbFailure &failure) {
            // Refused while another call waits: that call's state is left as it is.
            if (failure.kind() == DbFailure::Kind::Busy) {
                result.failures.push_back(failure.what());
                return result;
            }
            // A connection found lost only after much of the bound (a driver's own read timeout on
            // a link gone silent) is a database that did not answer: a second try, and a reopening
            // for it, would wait as long again, beyond the action's bound.
            const bool lostLate = failure.kind() == DbFailure::Kind::ConnectionLost &&
                                  std::chrono::steady_clock::now() - started >=
                                      std::chrono::seconds(m_connection.queryTimeout()) / 2;
            if (!repeat && !opened && repeatable && failure.kind() == DbFailure::Kind::ConnectionLost &&
                !lostLate && !m_connection.session().inTransaction()) {
                m_reopen = true;
                continue;
            }
            result.unanswered = failure.kind() == DbFailure::Kind::NoAnswer || lostLate;
            result.lastKind = failure.kind();
            handleFailure(result, failure);
            return result;
        }
    }
}

void StatementRunner::handleFailure(RunResult &result, const DbFailure &failure)
{
    const std::string message = failure.what();
    const bool missingCardsExt =
        message.find("Invalid") != std::string::npos && message.find("cardsext") != std::string::npos;
    // One creation attempt only: if creating the table fails the same way, the operator sees it.
    if (missingCardsExt && !m_creatingCardsExt) {
        m_creatingCardsExt = true;
        struct Reset
        {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_creatingCardsExt};
        // The statement's own failure is not shown; what the creation came to is.
        const RunResult created = RunSQL(CreateCardsExt, QueryMode::Command);
        result.failures = created.failures;
        result.lastKind = created.lastKind;
        result.unanswered = created.unanswered;
        return;
    }
    m_reopen = true;
    result.failures.push_back(message);
}
