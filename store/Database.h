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
    // open() in two halves: startOpening() hands the opening to the connection's call thread and
    // returns at once, finishOpening() waits for it within its bound and throws what open() would.
    // Meanwhile every other call is refused as one made while another waits.
    void startOpening();
    void finishOpening();
    // Disconnects; an open transaction is rolled back.
    void close() noexcept { m_session.close(); }
    bool isOpen() const { return m_session.isOpen(); }

    // How long the opening and each statement may take, in seconds: 15 and 30 unless the data
    // source sets LoginTimeout= or QueryTimeout= in odbc.ini. Read at each opening.
    int loginTimeout() const { return m_session.loginTimeout(); }
    int queryTimeout() const { return m_session.queryTimeout(); }
    // The engine of the open connection: a statement's form may depend on it.
    OdbcEngine engine() const { return m_session.engine(); }

    // Runs on the thread that sets it, about every 50 ms while that thread waits for the database:
    // the window keeps drawing itself meanwhile. A wait on another thread does not run it.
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
    // After the connection closed within a transaction (a failure), nothing runs until rollback()
    // is called: whoever begins one ends it, as the transaction object does.
    // beginTransaction() and commit() throw DbFailure with the engine's text. Any doubt about the
    // transaction's state (a failed switch, commit or rollback) closes the connection.
    void beginTransaction();
    void commit();
    void rollback() noexcept { m_session.rollback(); }
    // The same as an object: begun by its constructor, rolled back unless committed.
    class Transaction;

    // The session beneath: the runner asks it whether a transaction is open, and the database
    // tests run statements on it directly.
    OdbcSession &session() { return m_session; }

private:
    std::string m_alias;
    std::vector<std::string> m_params;
    OdbcSession m_session;
};

class Connection::Transaction
{
public:
    // Begins the transaction; throws DbFailure with the engine's text, and then there is none.
    explicit Transaction(Connection &connection);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Commits; throws DbFailure with the engine's text, and the destructor then rolls back what may
    // be left of it.
    void commit();

private:
    static OdbcSession::Transaction begun(OdbcSession &session);

    OdbcSession::Transaction m_transaction;
};

// An OdbcError as the store's failure: the text in the code page, the kind kept; a missing table's
// text starts "Invalid object name '<name>'. ".
DbFailure ToDbFailure(const OdbcError &error);

// What one statement came to: the columns and rows of its result (none for a command, or when it
// failed), the rows a command changed (or matched, as the engine counts them; -1 when unknown), and
// the failures to show, in order: none when it ran (a missing "cardsext" created on the way adds
// none), the creation's own when that failed. Reading a value the driver could not hand out is a
// failure like any other: it is added here when the value is read.
struct RunResult
{
    std::vector<QString> columns;
    std::vector<std::vector<OdbcValue>> rows;
    long rowsAffected = -1;
    std::vector<std::string> failures;
    // The kind of the last failure (Other when there was none).
    DbFailure::Kind lastKind = DbFailure::Kind::Other;
    // Whether the last failure was the database not answering within its bound: trying another
    // statement at once would only wait as long again.
    bool unanswered = false;

    // The statement reached the engine and did its work (a statement that met a missing
    // "cardsext" did not, even when the table was then created without a failure).
    bool executed = false;

    bool failed() const { return !failures.empty(); }
    // The statement ran, and nothing failed.
    bool ran() const { return executed && !failed(); }
    // A query ran and gave at least one row.
    bool hasRows() const { return ran() && !rows.empty(); }

    // A column of a row, found ignoring case; an empty or NULL column is the empty text. A value
    // the driver could not hand out, and one the result does not have (no such column or row), is
    // added to the failures and read as the empty text; the latter's is "Field '<column>' not
    // found".
    std::string text(std::size_t row, const std::string &column);
    // As text, but nothing for a value that cannot be read or is not there (its failure added) or
    // that holds a character the code page cannot: where a value must match exactly, such a value
    // matches nothing.
    std::optional<std::string> exactText(std::size_t row, const std::string &column);
    // The result has a column of that name, ignoring case: a statement that does not give the
    // column a caller reads is the program's fault rather than the database's.
    bool hasColumn(const std::string &column) const;

private:
    std::optional<QString> value(std::size_t row, const std::string &column);
};

// Runs one statement at a time on one connection and says what happened as a RunResult; a missing
// "cardsext" is created once, silently. After a failure, or while the connection is not open, the
// next statement reopens it first.
class StatementRunner
{
public:
    explicit StatementRunner(Connection &connection);
    ~StatementRunner();
    StatementRunner(const StatementRunner &) = delete;
    StatementRunner &operator=(const StatementRunner &) = delete;

    // Query mode reads the rows of the result, up to maxRows (1 where only whether rows came back
    // matters: the other rows are not fetched from the driver nor converted); command mode runs the statement
    // and counts the rows it changed. A call made while another waits is refused with a failure, and touches
    // nothing.
    static constexpr std::size_t AllRows = OdbcSession::AllRows;
    RunResult RunSQL(const Statement &statement, QueryMode mode, std::size_t maxRows = AllRows);

    // Called with true before the runner goes to the database (a statement or a reopening) and
    // with false when it is back, also after a failure: the window shows a busy pointer meanwhile.
    // Failures are shown by the caller once the store has returned, with the ordinary pointer.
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

    // Statements sent to the engine so far.
    int statementCount() const { return m_statements; }
    // The connection the statements run on: a statement whose form depends on the engine asks it
    // which one it is.
    Connection &connection() { return m_connection; }

private:
    // The failure added to result; a missing "cardsext" is created instead, once.
    void handleFailure(RunResult &result, const DbFailure &failure);

    int m_busyDepth = 0;

    Connection &m_connection;
    std::function<void(bool)> m_busy;
    bool m_creatingCardsExt = false;
    bool m_reopen = false;
    int m_statements = 0;
};

// A connection with the runner of its statements: what a window and its pages reach the database
// through. Whoever makes the window (the program's entry, a test, the bench) owns it, keeps it
// while the window lives, and may ask it what it did.
class DatabaseSession
{
public:
    DatabaseSession() = default;
    DatabaseSession(const DatabaseSession &) = delete;
    DatabaseSession &operator=(const DatabaseSession &) = delete;

    Connection &connection() { return m_connection; }
    const Connection &connection() const { return m_connection; }
    StatementRunner &runner() { return m_runner; }
    const StatementRunner &runner() const { return m_runner; }

private:
    Connection m_connection;
    StatementRunner m_runner{m_connection};
};
