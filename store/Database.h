#pragma once

#include "Failure.h"
#include "OdbcSession.h"
#include "Statement.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The product database, opened through an ODBC data source name (the alias) with the credentials
// of the parameter list; the ODBC session beneath it owns the handles and the call thread. Texts
// are the product's code page here, Unicode below.
//
// Every call that may wait for the server is waited for at most its bound: a server or link that
// stops answering costs the bound, then a DbFailure of kind NoAnswer, and the connection is given
// up; the next opening starts afresh.
class Connection
{
public:
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setAliasName(const std::string &alias) { m_alias = alias; }
    const std::string &aliasName() const { return m_alias; }

    // "User Name=<name>" and "Password=<password>"; they become the ODBC user name and password.
    std::vector<std::string> &params() { return m_params; }
    const std::vector<std::string> &params() const { return m_params; }

    // Connects to the alias with the user name and password as values of their own, closing an
    // open connection first. Throws DbFailure with the engine's text (never the password).
    void open();
    // Disconnects; an open transaction is rolled back.
    void close() noexcept { m_session.close(); }
    bool isOpen() const { return m_session.isOpen(); }

    // How long the opening and each statement may take, in seconds: 15 and 30 unless the data
    // source sets LoginTimeout= or QueryTimeout= in odbc.ini. Read at each opening.
    int loginTimeout() const { return m_session.loginTimeout(); }
    int queryTimeout() const { return m_session.queryTimeout(); }

    // Runs on the thread that sets it, about every 50 ms while that thread waits for the database:
    // the window keeps drawing itself meanwhile. A wait on another thread (the opening's worker)
    // does not run it.
    void setWaitHook(std::function<void()> hook) { m_session.setWaitHook(std::move(hook)); }
    // While a call waits for the database: what the wait hook runs meanwhile must not start another.
    bool callWaiting() const { return m_session.callWaiting(); }

    // Runs one statement with its values and reads up to maxRows rows of its result, texts
    // converted from the code page and back. Throws DbFailure.
    struct Rows
    {
        std::vector<QString> columns;
        std::vector<std::vector<OdbcValue>> rows;
        long rowsAffected = -1;
    };
    Rows run(const Statement &statement, std::size_t maxRows);

    // The statements from beginTransaction() to commit() are one change; rollback() undoes them.
    // beginTransaction() and commit() throw DbFailure with the engine's text. Any doubt about the
    // transaction's state (a failed switch, commit or rollback) closes the connection.
    void beginTransaction();
    void commit();
    void rollback() noexcept { m_session.rollback(); }
    // Serializable isolation for the transactions that follow while on; the data source's own
    // isolation again when off. Set outside a transaction; throws DbFailure with the engine's text.
    void setSerializable(bool serializable);

    // The session beneath, for a transaction object around several statements.
    OdbcSession &session() { return m_session; }

private:
    std::string m_alias;
    std::vector<std::string> m_params;
    OdbcSession m_session;
};

// An OdbcError as the store's failure: the text in the code page, the kind kept.
DbFailure ToDbFailure(const OdbcError &error);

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
    // Whether the last statement failed because the database did not answer it within its bound:
    // trying another statement at once would only wait as long again.
    bool lastFailureUnanswered() const { return m_unanswered; }
    // The kind of the last statement's failure (Other when it did not fail).
    DbFailure::Kind lastFailureKind() const { return m_lastKind; }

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

    // Called with true before the runner goes to the database (a statement, a reopening, a fetch
    // or a column's value) and with false when it is back, also after a failure, and before a
    // failure is shown: the window shows a busy pointer meanwhile.
    void setBusyHook(std::function<void(bool busy)> hook) { m_busy = std::move(hook); }

    // Tells the busy hook for as long as it lives: an action of several statements, with the
    // transaction calls between them, is one wait. Nested ones are part of the outermost.
    struct Busy
    {
        explicit Busy(StatementRunner &runner);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;
        StatementRunner &runner;
    };

    // Failures shown through the reporter so far.
    int failureCount() const { return m_failures; }
    // Statements sent to the engine so far.
    int statementCount() const { return m_statements; }
    // Whether the last statement, or a fetch or a column's value of its result, failed (shown, or
    // handed back by RunSQLQuietly): RunSQL's false alone does not tell a failure from no rows.
    // The next statement then starts on a fresh connection.
    bool lastFailed() const { return m_reopen; }
    // The connection the statements run on, for a transaction around several of them.
    Connection &connection() { return m_connection; }

private:
    void handleFailure(const std::string &message);
    // A call made while another waits is refused with a failure shown, and touches nothing.
    bool refusedWhileWaiting();
    // The column's value; nothing when it cannot be read.
    std::optional<QString> fieldString(const std::string &column);
    bool hasResult() const;

    int m_busyDepth = 0;

    Connection &m_connection;
    Reporter m_reporter;
    std::function<void(bool)> m_busy;
    // The result of the last query, read whole with its statement; the current row in it.
    Connection::Rows m_result;
    std::size_t m_row = 0;
    bool m_hasResult = false;
    bool m_creatingCardsExt = false;
    bool m_reopen = false;
    bool m_unanswered = false;
    DbFailure::Kind m_lastKind = DbFailure::Kind::Other;
    std::string *m_quietFailure = nullptr; // while a statement runs quietly
    int m_failures = 0;
    int m_statements = 0;
};
