#include "Database.h"

#include "CardTables.h"
#include "Failure.h"
#include "Text.h"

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

DbFailure ToDbFailure(const OdbcError &error)
{
    return DbFailure(FromQString(error.text()), FromQString(error.missingTable()), error.kind());
}

void Connection::open()
{
    try {
        m_session.open(ToQString(m_alias), ToQString(paramValue(m_params, UserNameParam)),
                       ToQString(paramValue(m_params, PasswordParam)));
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

void Connection::setSerializable(bool serializable)
{
    try {
        m_session.setSerializable(serializable);
    } catch (const OdbcError &error) {
        throw ToDbFailure(error);
    }
}

StatementRunner::StatementRunner(Connection &connection, Reporter reporter)
    : m_connection(connection), m_reporter(std::move(reporter))
{
}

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

bool StatementRunner::refusedWhileWaiting()
{
    if (!m_connection.callWaiting())
        return false;
    // Its handles are in use by the waiting call: the statement is not run, and the waiting one's
    // result and state stay as they are.
    showFailure("A database call was made while another was still waiting; it was not run");
    return true;
}

bool StatementRunner::RunSQL(const Statement &statement, QueryMode mode)
{
    if (refusedWhileWaiting())
        return false;
    const Busy busy(*this);
    m_hasResult = false;
    m_unanswered = false;
    m_lastKind = DbFailure::Kind::Other;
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
            if (m_reopen || !m_connection.isOpen()) {
                m_reopen = false;
                opened = true;
                m_connection.open();
            }
            ++m_statements;
            m_result = m_connection.run(statement, mode == QueryMode::Query ? OdbcSession::AllRows : 0);
            m_row = 0;
            m_hasResult = true;
            if (mode == QueryMode::Query)
                return !m_result.rows.empty();
            return true;
        } catch (const DbFailure &failure) {
            m_hasResult = false;
            // Refused while another call waits: that call's state is left as it is.
            if (failure.kind() == DbFailure::Kind::Busy) {
                showFailure(failure.what());
                return false;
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
            m_unanswered = failure.kind() == DbFailure::Kind::NoAnswer || lostLate;
            m_lastKind = failure.kind();
            handleFailure(failure.what());
            return false;
        }
    }
}

bool StatementRunner::RunSQLQuietly(const Statement &statement, QueryMode mode, std::string &failure)
{
    failure.clear();
    struct Quiet
    {
        std::string *&target;
        ~Quiet() { target = nullptr; }
    } quiet{m_quietFailure};
    m_quietFailure = &failure;
    return RunSQL(statement, mode);
}

void StatementRunner::showFailure(const std::string &message)
{
    ++m_failures;
    // The operator reads the failure with the ordinary pointer; the wait goes on after it, if
    // there is more to do.
    const bool busy = m_busyDepth > 0 && m_busy;
    if (busy)
        m_busy(false);
    if (m_reporter)
        m_reporter(message);
    if (busy)
        m_busy(true);
}

void StatementRunner::handleFailure(const std::string &message)
{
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
        RunSQL(CreateCardsExt, QueryMode::Command);
        return;
    }
    m_reopen = true;
    if (m_quietFailure)
        *m_quietFailure = message;
    else
        showFailure(message);
}

bool StatementRunner::hasResult() const
{
    // Closing or reopening the connection ended the result with it.
    return m_hasResult && m_connection.isOpen() && m_row < m_result.rows.size();
}

bool StatementRunner::nextRow()
{
    if (!hasResult() || refusedWhileWaiting())
        return false;
    ++m_row;
    return m_row < m_result.rows.size();
}

int StatementRunner::rowsAffected() const
{
    return m_hasResult && m_connection.isOpen() ? int(m_result.rowsAffected) : -1;
}

std::optional<QString> StatementRunner::fieldString(const std::string &column)
{
    if (!hasResult())
        throw Failure("Field '" + column + "' not found");
    if (refusedWhileWaiting())
        return std::nullopt;
    const QString name = ToQString(column);
    const std::vector<QString> &columns = m_result.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const OdbcValue &value = m_result.rows[m_row][i];
        if (!value.unreadable.isEmpty()) {
            // A value the driver could not hand out is a failure like any other.
            m_hasResult = false;
            handleFailure(FromQString(value.unreadable));
            return std::nullopt;
        }
        return value.isNull ? QString() : value.text;
    }
    throw Failure("Field '" + column + "' not found");
}

std::string StatementRunner::fieldText(const std::string &column)
{
    return FromQString(fieldString(column).value_or(QString()));
}

std::optional<std::string> StatementRunner::fieldValue(const std::string &column)
{
    const std::optional<QString> value = fieldString(column);
    std::string text;
    if (!value || !FromQStringExactly(*value, text))
        return std::nullopt;
    return text;
}
