#pragma once

#include <QSqlDatabase>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OdbcStatement;
class TaskThread;

// The product database, opened through an ODBC data source name (the alias).
//
// A connection may work on a thread of its own: Qt's objects for it are then made and used on
// that thread alone, as Qt requires, and every call here waits for its work there. Statements use
// the ODBC connection under them (odbcHandle()), which any thread may use, one call at a time.
class Connection
{
public:
    enum class Threading { CallersThread, ThreadOfItsOwn };

    explicit Connection(Threading threading = Threading::CallersThread);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setAliasName(const std::string &alias) { m_alias = alias; }
    const std::string &aliasName() const;

    // "User Name=<name>" and "Password=<password>"; they become the ODBC user name and password.
    std::vector<std::string> &params();
    const std::vector<std::string> &params() const;

    // Throws DbFailure with the engine's text (never the password).
    void open();
    // The engine's text of the connection's last failure, such as a transaction that would not
    // start or commit.
    std::string lastErrorText() const;
    void close();
    bool isOpen() const;

    // Runs task on the connection's thread (at once where it has none); the future tells when it
    // ended and hands on its exception. Every use of the connection from another thread waits
    // for it to end.
    std::shared_future<void> startOnItsThread(std::function<void()> task);

    // Qt's connection. Qt's calls on it belong on the connection's own thread (the caller's, for a
    // connection without a thread of its own).
    QSqlDatabase database() const;
    // The ODBC connection handle while open, else null.
    void *odbcHandle() const;
    // Changes with every opening and closing: each frees the statements on the connection.
    int generation() const;

private:
    void onItsThread(const std::function<void()> &task) const;
    void awaitStarted() const;
    void openHere();

    QString m_connectionName;
    QSqlDatabase m_database;
    bool m_added = false;
    void *m_handle = nullptr;
    int m_generation = 0;
    std::string m_alias;
    std::vector<std::string> m_params;
    // Last: it ends, after running what is queued, before the members above go.
    std::unique_ptr<TaskThread> m_thread;
    std::shared_future<void> m_started;
};

// Query: open the statement and report whether rows came back. Command: execute it.
enum class QueryMode { Query, Command };

// One SQL text with the values bound to its "?" placeholders, in order.
struct Statement
{
    std::string sql;
    std::vector<std::string> values;
};

// Runs one statement at a time on one connection. Database failures go to the reporter (the window
// shows them in a message box) and are counted; a missing "cardsext" is created once, silently.
// After a failure, or while the connection is not open, the next statement reopens it first.
class StatementRunner
{
public:
    using Reporter = std::function<void(const std::string &message)>;

    StatementRunner(Connection &connection, Reporter reporter);
    ~StatementRunner();
    StatementRunner(const StatementRunner &) = delete;
    StatementRunner &operator=(const StatementRunner &) = delete;

    // Query mode: true when at least one row came back, and the runner stays on the first row.
    // Command mode: true when the statement ran. False after any database failure.
    bool RunSQL(const Statement &statement, QueryMode mode);
    // As RunSQL, but a database failure is not shown: its text is handed back in failure (empty
    // when the statement ran), for the caller to show with showFailure() once it knows the
    // failure matters. The next statement still starts on a fresh connection.
    bool RunSQLQuietly(const Statement &statement, QueryMode mode, std::string &failure);
    // Shows a failure as RunSQL shows its own.
    void showFailure(const std::string &message);

    // Moves to the next row of a query's result; false when there is none.
    bool nextRow();
    // Rows the last command changed (or matched, as the engine counts them); -1 when unknown.
    int rowsAffected() const;

    // A column of the current row, found ignoring case; an empty or NULL column is the empty
    // text. Throws Failure when the result has no such column. A value the driver cannot hand
    // out is a database failure like any other: shown, and read as the empty text.
    std::string fieldText(const std::string &column);
    // As fieldText, but nothing for a value that cannot be read (the failure is shown) or that
    // holds a character the code page cannot: where a value must match exactly, such a value
    // matches nothing.
    std::optional<std::string> fieldValue(const std::string &column);

    // Failures shown through the reporter so far.
    int failureCount() const { return m_failures; }
    // Statements sent to the engine so far.
    int statementCount() const { return m_statements; }

private:
    void handleFailure(const std::string &message);
    // The column's value; nothing when it cannot be read.
    std::optional<QString> fieldString(const std::string &column);
    void releaseStatement();
    bool hasResult() const;

    Connection &m_connection;
    Reporter m_reporter;
    // Each statement is sent as it comes, on one handle that holds the result callers read.
    std::unique_ptr<OdbcStatement> m_statement;
    int m_statementGeneration = 0;
    bool m_hasResult = false;
    bool m_creatingCardsExt = false;
    bool m_reopen = false;
    std::string *m_quietFailure = nullptr; // while a statement runs quietly
    int m_failures = 0;
    int m_statements = 0;
};

// Tells whether a runner showed a failure since the watch began: a confirmation follows an action
// only when nothing failed during it.
class FailureWatch
{
public:
    explicit FailureWatch(const StatementRunner &runner) : m_runner(runner), m_start(runner.failureCount()) {}
    bool failed() const { return m_runner.failureCount() != m_start; }

private:
    const StatementRunner &m_runner;
    int m_start;
};
