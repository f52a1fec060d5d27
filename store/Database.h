#pragma once

#include <QSqlDatabase>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class OdbcStatement;
class QThread;

// The product database, opened through an ODBC data source name (the alias).
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setAliasName(const std::string &alias) { m_alias = alias; }
    const std::string &aliasName() const { return m_alias; }

    // "User Name=<name>" and "Password=<password>"; they become the ODBC user name and password.
    std::vector<std::string> &params() { return m_params; }
    const std::vector<std::string> &params() const { return m_params; }

    // Throws DbFailure with the engine's text (never the password). The first opening may run on
    // a thread of its own while nothing else uses the connection; from its end on, the
    // connection belongs to the thread that made this object.
    void open();
    // The engine's text of the connection's last failure, such as a transaction that would not
    // start or commit.
    std::string lastErrorText() const;
    void close();
    bool isOpen() const;

    QSqlDatabase database() const;
    // Changes with every opening and closing: each frees the statements on the connection.
    int generation() const { return m_generation; }

private:
    QString m_connectionName;
    QThread *m_owner;
    QSqlDatabase m_database;
    bool m_added = false;
    int m_generation = 0;
    std::string m_alias;
    std::vector<std::string> m_params;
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

    // Moves to the next row of a query's result; false when there is none.
    bool nextRow();
    // Rows the last command changed (or matched, as the engine counts them); -1 when unknown.
    int rowsAffected() const;

    // A column of the current row, found ignoring case; an empty or NULL column is the empty
    // text. Throws Failure when the result has no such column.
    std::string fieldText(const std::string &column) const;

    // Failures shown through the reporter so far.
    int failureCount() const { return m_failures; }
    // Statements sent to the engine so far.
    int statementCount() const { return m_statements; }

private:
    void handleFailure(const std::string &message);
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
