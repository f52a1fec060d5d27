#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

    // Throws DbFailure with the engine's text (never the password).
    void open();
    // The engine's text of the connection's last failure, such as a transaction that would not
    // start or commit.
    std::string lastErrorText() const;
    void close();
    bool isOpen() const;

    QSqlDatabase database() const;

private:
    QString m_connectionName;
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

// Texts bound to the "?" placeholders of a prepared query by the ODBC driver's own call, each with
// its exact length: Qt's own binding of a text passes its terminating NUL as part of the value,
// and a driver that takes the length at its word (MariaDB's) stores it. They go as UTF-16, or as
// UTF-8 to MariaDB's driver, which miscounts some UTF-16 values. The texts are kept here until the
// query has run.
class BoundTexts
{
public:
    // Throws DbFailure with the driver's text when a value cannot be bound.
    void bind(QSqlQuery &query, const std::vector<std::string> &values);

private:
    std::vector<std::u16string> m_texts;
    std::vector<std::string> m_utf8;
    std::vector<long> m_lengths;
};

// The text of a column of a query's current row (a null QString for NULL), read once a row.
// Throws DbFailure with the driver's text when it cannot be read.
QVariant ColumnText(QSqlQuery &query, int column);

// Runs one statement at a time on one connection. Database failures go to the reporter (the window
// shows them in a message box) and are counted; a missing "cardsext" is created once, silently.
// After a failure, or while the connection is not open, the next statement reopens it first.
class StatementRunner
{
public:
    using Reporter = std::function<void(const std::string &message)>;

    StatementRunner(Connection &connection, Reporter reporter);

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

    Connection &m_connection;
    Reporter m_reporter;
    struct Prepared
    {
        QSqlQuery query;
        BoundTexts values;
    };
    QSqlQuery prepare(const std::string &sql);

    // Each statement text is prepared once and run again with new values; the current one holds
    // the result callers read.
    std::map<std::string, Prepared> m_prepared;
    QSqlQuery *m_current = nullptr;
    // The columns of the last query's result, and the texts of its current row read so far.
    QSqlRecord m_columns;
    mutable std::vector<std::optional<QString>> m_rowTexts;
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
