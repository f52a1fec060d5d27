#include "Database.h"

#include "CardTables.h"

#include "Failure.h"
#include "OdbcStatement.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

namespace {

const char *const UserNameParam = "User Name=";
const char *const PasswordParam = "Password=";

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The value of the last parameter that starts with prefix; empty when there is none.
std::string paramValue(const std::vector<std::string> &params, const char *prefix)
{
    std::string value;
    for (const std::string &param : params) {
        if (startsWith(param, prefix))
            value = param.substr(std::strlen(prefix));
    }
    return value;
}

std::string hideSecret(std::string message, const std::string &secret)
{
    if (secret.empty())
        return message;
    // The search goes on after the mask, which may itself hold the secret ("*").
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
        message.replace(at, secret.size(), "***");
    return message;
}

// A text of the product's code page as the driver manager's wide characters.
std::u16string wide(const std::string &text)
{
    const QString converted = ToQString(text);
    return std::u16string(reinterpret_cast<const char16_t *>(converted.utf16()),
                          std::size_t(converted.size()));
}

// An empty value is passed as none, so the data source's own setting (a login it carries) holds.
SQLWCHAR *valueOrNone(std::u16string &value)
{
    return value.empty() ? nullptr : reinterpret_cast<SQLWCHAR *>(value.data());
}

// A bound in seconds the data source sets in odbc.ini (the user's file, then the system's, as the
// driver manager reads them); fallback when it sets none or no whole number above zero.
int dataSourceSeconds(const std::string &alias, const char *key, int fallback)
{
    char buffer[32] = {};
    const int length =
        SQLGetPrivateProfileString(alias.c_str(), key, "", buffer, int(sizeof(buffer)), "ODBC.INI");
    if (length <= 0)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(buffer, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == buffer || (end && *end) || value <= 0 || value > 24L * 3600)
        return fallback;
    return int(value);
}

} // namespace

Connection::~Connection()
{
    close();
    for (OdbcStatement *statement : m_statements)
        statement->m_connection = nullptr;
    if (m_environment)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

std::string Connection::failureText(const std::string &what) const
{
    const SQLSMALLINT type = m_connection ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    const std::string text = OdbcFailureText(type, m_connection ? m_connection : m_environment, what);
    return hideSecret(text, paramValue(m_params, PasswordParam));
}

void Connection::fail(const std::string &what) const
{
    throw DbFailure(failureText(what));
}

void Connection::open()
{
    close();
    if (!m_environment) {
        SQLHANDLE environment = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)) || !environment)
            throw DbFailure("The ODBC driver manager cannot be used (no environment handle)");
        m_environment = environment;
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    SQLHANDLE connection = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &connection)) || !connection)
        fail("The ODBC driver manager gave no connection handle");
    m_connection = connection;

    // The drivers that honour this give up on their own, with their own text; the others are
    // given up by bounded().
    readBounds();
    SQLSetConnectAttrW(connection, SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_loginTimeout)), SQL_IS_UINTEGER);

    // The data source, the user name and the password go to the driver as three values: no
    // character of a stored credential can add or change a connection attribute.
    const SQLRETURN r = bounded(
        m_loginTimeout, [connection, dsn = wide(m_alias), user = wide(paramValue(m_params, UserNameParam)),
                         password = wide(paramValue(m_params, PasswordParam))]() mutable {
            return SQLConnectW(connection, reinterpret_cast<SQLWCHAR *>(dsn.data()), SQLSMALLINT(dsn.size()),
                               valueOrNone(user), SQLSMALLINT(user.size()), valueOrNone(password),
                               SQLSMALLINT(password.size()));
        });
    if (!SQL_SUCCEEDED(r)) {
        const std::string text = failureText("The data source " + m_alias + " could not be opened");
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        m_connection = nullptr;
        throw DbFailure(text);
    }
    m_connected = true;
}

void Connection::readBounds()
{
    m_loginTimeout = dataSourceSeconds(m_alias, "LoginTimeout", DefaultLoginTimeout);
    m_queryTimeout = dataSourceSeconds(m_alias, "QueryTimeout", DefaultQueryTimeout);
}

void Connection::close() noexcept
{
    // ODBC frees a connection's statements when it disconnects; each is freed here first.
    for (OdbcStatement *statement : m_statements)
        statement->release();
    if (m_connection && m_connected) {
        try {
            bounded(m_queryTimeout, [connection = m_connection, rollback = m_inTransaction] {
                if (rollback)
                    SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
                return SQLDisconnect(connection);
            });
        } catch (const DbFailure &) {
            // Given up: the handles went with the call, which frees them when it returns.
        }
    }
    if (m_connection) {
        // Fails only for a connection the driver would not let go; the process ends its handles.
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        m_connection = nullptr;
    }
    m_connected = false;
    m_inTransaction = false;
    m_ownIsolation = 0;
}

void Connection::setWaitHook(std::function<void()> hook)
{
    m_waitHook = std::move(hook);
    m_waitThread = std::this_thread::get_id();
}

short Connection::bounded(int seconds, std::function<short()> call)
{
    auto result = std::make_shared<SQLRETURN>(SQL_ERROR);
    const std::function<void()> none;
    const bool returned =
        m_calls.run([result, call = std::move(call)] { *result = call(); },
                    std::chrono::seconds(seconds) + std::chrono::milliseconds(BoundGraceMilliseconds),
                    std::this_thread::get_id() == m_waitThread ? m_waitHook : none);
    if (returned)
        return *result;
    giveUp();
    throw DbNoAnswer("The data source " + m_alias + " did not answer within " + std::to_string(seconds) +
                     " seconds");
}

void Connection::giveUp()
{
    std::vector<SQLHANDLE> statements;
    std::vector<std::shared_ptr<void>> bound;
    for (OdbcStatement *statement : m_statements) {
        if (statement->m_handle)
            statements.push_back(statement->m_handle);
        bound.push_back(statement->giveUpValues());
        statement->m_handle = nullptr;
    }
    m_calls.abandon([environment = m_environment, connection = m_connection, connected = m_connected,
                     inTransaction = m_inTransaction, statements = std::move(statements),
                     bound = std::move(bound)] {
        for (SQLHANDLE statement : statements)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (connection) {
            // A change the call was making is never committed.
            if (connected && inTransaction)
                SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
            // Also when it was not connected yet: an opening may have succeeded after all.
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        if (environment)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    });
    m_environment = nullptr;
    m_connection = nullptr;
    m_connected = false;
    m_inTransaction = false;
    m_ownIsolation = 0;
}

void Connection::beginTransaction()
{
    if (!m_connected)
        throw DbFailure("The database connection is not open");
    // MariaDB's driver tells the server at once.
    if (!SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection] {
            return SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
        })))
        fail("The data source cannot start a transaction");
    m_inTransaction = true;
}

bool Connection::endTransaction(short completion)
{
    if (!m_connected || !m_inTransaction)
        return false;
    const bool ended = SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, completion] {
        const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, connection, completion);
        if (SQL_SUCCEEDED(r))
            SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
        return r;
    }));
    if (ended)
        m_inTransaction = false;
    return ended;
}

void Connection::commit()
{
    if (!m_connected || !m_inTransaction)
        throw DbFailure("No transaction is open");
    // A commit the server did not answer in time fails with that text (bounded()); whether the
    // server applied it is not known then.
    if (!endTransaction(SQL_COMMIT))
        fail("The data source refused to commit");
}

void Connection::rollback() noexcept
{
    try {
        if (m_inTransaction && !endTransaction(SQL_ROLLBACK))
            close();
    } catch (const DbFailure &) {
        // Given up, and with it the transaction.
    }
}

void Connection::setSerializable(bool serializable)
{
    if (!m_connected)
        throw DbFailure("The database connection is not open");
    if (serializable && m_ownIsolation == 0) {
        auto level = std::make_shared<SQLUINTEGER>(0);
        if (SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, level] {
                return SQLGetConnectAttrW(connection, SQL_ATTR_TXN_ISOLATION, level.get(), SQL_IS_UINTEGER,
                                          nullptr);
            })))
            m_ownIsolation = *level;
    }
    const SQLULEN level = serializable ? SQL_TXN_SERIALIZABLE : m_ownIsolation;
    if (level == 0)
        return;
    if (!SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, level] {
            return SQLSetConnectAttrW(connection, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level),
                                      SQL_IS_UINTEGER);
        })))
        fail("The data source cannot change the isolation of its transactions");
}

StatementRunner::StatementRunner(Connection &connection, Reporter reporter)
    : m_connection(connection), m_reporter(std::move(reporter))
{
}

StatementRunner::~StatementRunner()
{
    releaseStatement();
}

void StatementRunner::releaseStatement()
{
    m_statement.reset();
    m_hasResult = false;
}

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

bool StatementRunner::RunSQL(const Statement &statement, QueryMode mode)
{
    const Busy busy(*this);
    try {
        m_hasResult = false;
        m_unanswered = false;
        // A failure may have been a lost connection (a database server restarted): the next
        // statement starts on a fresh one, so the operator's next action works once it is back.
        if (m_reopen || !m_connection.isOpen()) {
            m_reopen = false;
            releaseStatement();
            m_connection.open();
        }
        // Closing or reopening the connection freed the statement it was made on.
        if (m_statement && !m_statement->isOpen())
            releaseStatement();
        if (!m_statement)
            m_statement = std::make_unique<OdbcStatement>(m_connection);
        ++m_statements;
        m_statement->execute(statement.sql, statement.values);
        m_hasResult = true;
        if (mode == QueryMode::Query)
            return m_statement->fetch();
        return true;
    } catch (const DbFailure &failure) {
        m_hasResult = false;
        m_unanswered = dynamic_cast<const DbNoAnswer *>(&failure) != nullptr;
        handleFailure(failure.what());
        return false;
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
    // Closing or reopening the connection ended the result with the statement.
    return m_hasResult && m_statement && m_statement->isOpen();
}

bool StatementRunner::nextRow()
{
    if (!hasResult())
        return false;
    const Busy busy(*this);
    try {
        return m_statement->fetch();
    } catch (const DbFailure &failure) {
        // A failure while fetching the rows is shown like any other, not taken for their end.
        m_hasResult = false;
        handleFailure(failure.what());
        return false;
    }
}

int StatementRunner::rowsAffected() const
{
    return hasResult() ? int(m_statement->rowsAffected()) : -1;
}

std::optional<QString> StatementRunner::fieldString(const std::string &column)
{
    if (!hasResult())
        throw Failure("Field '" + column + "' not found");
    const QString name = ToQString(column);
    const Busy busy(*this);
    try {
        const std::vector<QString> &columns = m_statement->columns();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return m_statement->text(int(i)).toString();
    } catch (const DbFailure &failure) {
        m_hasResult = false;
        handleFailure(failure.what());
        return std::nullopt;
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
