#pragma once

#include "CallThread.h"
#include "OdbcError.h"

#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

// One value of a result row: NULL, a text, or a value the driver could not hand out as text
// (unreadable then says why).
struct OdbcValue
{
    bool isNull = false;
    QString text;
    QString unreadable;
};

// What a statement came to: the columns and rows of its result (none for a command), and the
// rows a command changed (or matched, as the engine counts them; -1 when unknown).
struct OdbcResult
{
    std::vector<QString> columns;
    std::vector<std::vector<OdbcValue>> rows;
    long rowsAffected = -1;
};

// The engine behind a session, as its driver names it: a statement whose best form differs from
// engine to engine is chosen by it.
enum class OdbcEngine { Sqlite, Postgres, Mariadb, Other };

// A session with one ODBC data source: it owns the environment, the connection, the one statement
// handle and the thread every call on them waits on. ODBC handles may be used from any thread one
// call at a time; here every call on them (the allocations and frees, the reading of a failure's
// diagnostics included) is made on the call thread and waited for at most its bound: the
// opening LoginTimeout= for each server the data source lists, each statement or transaction call
// QueryTimeout= of the data source (15 and 30 s when it sets none), plus a grace so that a driver
// that keeps the bound answers first.
// A call past its bound is given up with the handles it holds (the call thread frees them when the
// driver returns), and the session is closed: the next opening starts afresh.
//
// Failures are OdbcError. A call made while another waits (from the wait hook) is refused with
// kind Busy and touches nothing. A session whose transaction state is in doubt (a switch of
// autocommit or isolation, a commit or a rollback that failed) is closed, so that the next action
// starts clean; so is one whose disconnection failed: it is dropped, and its disconnection tried
// again before the next opening.
class OdbcSession
{
public:
    OdbcSession();
    ~OdbcSession();
    OdbcSession(const OdbcSession &) = delete;
    OdbcSession &operator=(const OdbcSession &) = delete;

    // Connects to the data source with the user name and password as values of their own (an
    // empty one is passed as none, so the data source's own holds): no character of either can add
    // or change a connection attribute. Closes an open connection first. The password is masked in
    // every failure text of the session.
    void open(const QString &dataSource, const QString &user, const QString &password);
    // open() in two halves, for a caller that has work of its own meanwhile (a window building its
    // controls): startOpening() hands the opening to the call thread and returns at once (throws
    // only when it cannot be started); finishOpening() waits for it, within the opening's bound
    // counted from its start, and throws what open() would. Until then every other call is refused
    // as one made while another waits, but close(), which finishes the opening first.
    void startOpening(const QString &dataSource, const QString &user, const QString &password);
    void finishOpening();
    bool openingPending() const { return bool(m_opening); }
    // Rolls back an open transaction and disconnects.
    void close() noexcept;
    bool isOpen() const { return m_connected; }

    int loginTimeout() const { return m_loginTimeout; }
    int queryTimeout() const { return m_queryTimeout; }
    // The engine of the open connection (Other before the first opening).
    OdbcEngine engine() const { return m_engine; }
    static constexpr int DefaultLoginTimeout = 15;
    static constexpr int DefaultQueryTimeout = 30;
    static constexpr int BoundGraceMilliseconds = 1000;

    // Runs on the thread that sets it, about every 50 ms while that thread waits for the database.
    void setWaitHook(std::function<void()> hook);
    bool callWaiting() const { return m_callWaiting; }

    // Runs sql with values bound to its "?" placeholders, in order, and reads up to maxRows rows
    // of its result with every value: bind, execute, fetch and read are one bounded call. A
    // command (maxRows 0) of several statements in one text counts the rows of its last one.
    static constexpr std::size_t AllRows = std::numeric_limits<std::size_t>::max();
    OdbcResult run(const QString &sql, const std::vector<QString> &values, std::size_t maxRows = AllRows);

    // The statements from beginTransaction() to commit() are one change; rollback() undoes them
    // (a rollback that fails closes the session, which ends the transaction unapplied). When the
    // connection closes within a transaction (a failure, a give-up), the transaction is rolled back
    // with it, and every statement, opening, begin or commit is refused until rollback() is called:
    // a statement then would commit on its own, part of a change. The transaction object calls it.
    void beginTransaction();
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // A transaction for as long as it lives: begun by the constructor, rolled back by the
    // destructor unless commit() succeeded, so that no way out of a change, a failure or an
    // exception of any other kind, leaves it open.
    class Transaction;

private:
    // Runs call on the call thread, waiting at most seconds (and the grace); gives the session up
    // when it has not returned by then. call must hold by value what it uses.
    short bounded(int seconds, std::function<short()> call);
    // Gives the session's handles up to the call thread, with what release frees besides.
    void giveUp(std::function<void()> release = {});
    // The failure the diagnostic records tell (fallback when they tell nothing), password masked.
    OdbcError errorFrom(const std::vector<OdbcError::Diagnostic> &records, const QString &what) const;
    [[noreturn]] void noAnswer(int seconds) const;
    QString masked(QString text) const;
    void refuseWhileWaiting() const;
    void refuseWhileTransactionLost() const;
    void readBounds(const QString &dataSource);
    void disconnectDropped() noexcept;
    // Ends the transaction and switches autocommit back; when the end fails, its diagnostics go to
    // records.
    bool endTransaction(short completion, std::vector<OdbcError::Diagnostic> *records = nullptr);
    // The statement's text as sent: with the server's own statement bound first where the server
    // does not keep it yet.
    QString boundedText(const QString &sql) const;

    void *m_environment = nullptr;
    void *m_connection = nullptr;
    void *m_statement = nullptr;
    bool m_connected = false;
    bool m_inTransaction = false;
    // A transaction was open when its connection closed (a failure, a give-up): until rollback()
    // says it is over, nothing runs, so that no later statement commits half of it.
    bool m_transactionLost = false;
    bool m_utf8 = false;     // values are bound as UTF-8
    bool m_readUtf8 = false; // texts are read as UTF-8
    OdbcEngine m_engine = OdbcEngine::Other;
    bool m_serverBoundSent = false; // the server keeps the statement bound itself (PostgreSQL)
    int m_loginTimeout = DefaultLoginTimeout;
    int m_queryTimeout = DefaultQueryTimeout;
    QString m_dataSource;
    QString m_password;
    // Connections whose disconnection failed: dropped, not used, disconnected when calls succeed.
    std::vector<void *> m_dropped;
    // The opening on the call thread, from startOpening() to finishOpening().
    struct Opening;
    std::shared_ptr<Opening> m_opening;
    std::chrono::steady_clock::time_point m_openingDeadline;
    int m_openingSeconds = 0;
    CallThread m_calls;
    std::function<void()> m_waitHook;
    std::thread::id m_waitThread;
    bool m_callWaiting = false;
};

class OdbcSession::Transaction
{
public:
    // Begins the transaction; throws OdbcError as beginTransaction() does, and then there is none.
    explicit Transaction(OdbcSession &session);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Commits; throws OdbcError as commit() does, and the destructor then rolls back what may be
    // left of it.
    void commit();

private:
    OdbcSession &m_session;
    bool m_committed = false;
};
