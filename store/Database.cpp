#include "Database.h"

#include "CardTables.h"

#include "ConnectionString.h"
#include "Failure.h"
#include "OdbcStatement.h"
#include "TaskThread.h"
#include "Text.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <cstring>
#include <system_error>

namespace {

const char *const UserNameParam = "User Name=";
const char *const PasswordParam = "Password=";

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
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

} // namespace

// The engine's text of a failed opening or transaction.
static std::string EngineMessage(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return FromQString(text);
}

Connection::Connection(Threading threading)
{
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("AVDB-%1").arg(counter.fetchAndAddRelaxed(1));
    if (threading == Threading::ThreadOfItsOwn) {
        try {
            m_thread = std::make_unique<TaskThread>();
        } catch (const std::system_error &) {
            // No thread to be had: the connection works on the caller's, only without the overlap.
        }
    }
}

Connection::~Connection()
{
    try {
        onItsThread([this] {
            ++m_generation;
            m_handle = nullptr;
            if (!m_added)
                return;
            m_database.close();
            // Qt removes a connection only when no handle to it is left.
            m_database = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
        });
    } catch (...) {
        // Nothing more can be done for a connection that goes: the process ends its handles.
    }
    m_thread.reset();
}

void Connection::onItsThread(const std::function<void()> &task) const
{
    if (m_thread)
        m_thread->run(task);
    else
        task();
}

std::shared_future<void> Connection::startOnItsThread(std::function<void()> task)
{
    if (m_thread) {
        m_started = m_thread->post(std::move(task)).share();
        return m_started;
    }
    std::promise<void> done;
    try {
        task();
        done.set_value();
    } catch (...) {
        done.set_exception(std::current_exception());
    }
    return done.get_future().share();
}

void Connection::awaitStarted() const
{
    // The task's own work on the thread must not wait for itself (nor read the future that the
    // starting thread may still be storing).
    if (m_thread && m_thread->isCurrent())
        return;
    if (m_started.valid())
        m_started.wait();
}

void *Connection::odbcHandle() const
{
    awaitStarted();
    return m_handle;
}

int Connection::generation() const
{
    awaitStarted();
    return m_generation;
}

QSqlDatabase Connection::database() const
{
    awaitStarted();
    return m_database;
}

const std::string &Connection::aliasName() const
{
    awaitStarted();
    return m_alias;
}

std::vector<std::string> &Connection::params()
{
    awaitStarted();
    return m_params;
}

const std::vector<std::string> &Connection::params() const
{
    awaitStarted();
    return m_params;
}

void Connection::open()
{
    onItsThread([this] { openHere(); });
}

void Connection::openHere()
{
    // The driver is loaded with the first opening, on the connection's thread like all of Qt's
    // work for it.
    if (!m_added) {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
        m_added = true;
    }
    QSqlDatabase &db = m_database;
    ++m_generation;
    m_handle = nullptr;
    if (db.isOpen())
        db.close();
    std::string user;
    std::string password;
    for (const std::string &param : m_params) {
        if (startsWith(param, UserNameParam))
            user = param.substr(std::strlen(UserNameParam));
        else if (startsWith(param, PasswordParam))
            password = param.substr(std::strlen(PasswordParam));
    }
    // The ODBC driver receives "DSN=<alias>;UID=<user>;PWD=<password>", which Qt's ODBC driver
    // joins from the database name, the user name and the password as they stand. A credential
    // holding ";", "=", a brace or an outer blank goes in quoted, so that it stays one value and
    // cannot add or change an attribute (another database file, another server). An empty one
    // is left out, as Qt does.
    db.setDatabaseName(ToQString(m_alias));
    db.setUserName(user.empty() ? QString() : ToQString(OdbcValue(user)));
    db.setPassword(password.empty() ? QString() : ToQString(OdbcValue(password)));
    if (!db.open()) {
        std::string message = EngineMessage(db.lastError());
        if (!password.empty())
            message = hideSecret(hideSecret(message, OdbcValue(password)), password);
        throw DbFailure(message);
    }
    m_handle = OdbcConnectionHandle(db);
}

std::string Connection::lastErrorText() const
{
    std::string text;
    onItsThread([&] { text = EngineMessage(m_database.lastError()); });
    return text;
}

void Connection::close()
{
    onItsThread([this] {
        ++m_generation;
        m_handle = nullptr;
        m_database.close();
    });
}

bool Connection::isOpen() const
{
    return odbcHandle() != nullptr;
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
    // Closing or reopening the connection freed the statements on it.
    if (m_statement && m_statementGeneration != m_connection.generation())
        m_statement->abandon();
    m_statement.reset();
    m_hasResult = false;
}

bool StatementRunner::RunSQL(const Statement &statement, QueryMode mode)
{
    try {
        m_hasResult = false;
        // A failure may have been a lost connection (a database server restarted): the next
        // statement starts on a fresh one, so the operator's next action works once it is back.
        if (m_reopen || !m_connection.isOpen()) {
            m_reopen = false;
            releaseStatement();
            m_connection.open();
        }
        if (m_statement && m_statementGeneration != m_connection.generation())
            releaseStatement();
        if (!m_statement) {
            m_statement = std::make_unique<OdbcStatement>(m_connection.odbcHandle());
            m_statementGeneration = m_connection.generation();
        }
        ++m_statements;
        m_statement->execute(statement.sql, statement.values);
        m_hasResult = true;
        if (mode == QueryMode::Query)
            return m_statement->fetch();
        return true;
    } catch (const DbFailure &failure) {
        m_hasResult = false;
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
    if (m_reporter)
        m_reporter(message);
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
    return m_hasResult && m_statement && m_statementGeneration == m_connection.generation();
}

bool StatementRunner::nextRow()
{
    if (!hasResult())
        return false;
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
