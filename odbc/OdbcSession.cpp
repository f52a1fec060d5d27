#include "OdbcSession.h"

#include "DataSourceHosts.h"

#include <QStringDecoder>
#include <cstdlib>
#include <iterator>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <type_traits>

static_assert(std::is_same_v<SQLLEN, long>, "the bound lengths are kept as SQLLEN");
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "texts are bound as UTF-16");

namespace {

std::u16string units(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
}

// An empty value is passed as none, so the data source's own setting (a login it carries) holds.
SQLWCHAR *valueOrNone(std::u16string &value)
{
    return value.empty() ? nullptr : reinterpret_cast<SQLWCHAR *>(value.data());
}

// The diagnostic records the driver left on a handle after its last call.
std::vector<OdbcError::Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<OdbcError::Diagnostic> records;
    if (!handle)
        return records;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT textLength = 0;
        const SQLRETURN r = SQLGetDiagRecW(handleType, handle, record, state, &native, text,
                                           SQLSMALLINT(std::size(text)), &textLength);
        if (!SQL_SUCCEEDED(r))
            break;
        records.push_back({QString::fromUtf16(reinterpret_cast<const char16_t *>(state), SQL_SQLSTATE_SIZE),
                           int(native),
                           QString::fromUtf16(reinterpret_cast<const char16_t *>(text),
                                              qMin<qsizetype>(textLength, qsizetype(std::size(text)) - 1))});
    }
    return records;
}

// A bound in seconds the data source sets in odbc.ini (the user's file, then the system's, as the
// driver manager reads them); fallback when it sets none or no whole number above zero.
int dataSourceSeconds(const QString &dataSource, const char *key, int fallback)
{
    char buffer[32] = {};
    const int length = SQLGetPrivateProfileString(dataSource.toUtf8().constData(), key, "", buffer,
                                                  int(sizeof(buffer)), "ODBC.INI");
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

QString driverName(SQLHANDLE connection)
{
    SQLWCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &length)))
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name)).toLower();
}

// Whether texts go to the driver of a connection as UTF-8 rather than UTF-16. MariaDB
// Connector/ODBC 3.1 counts the characters of a UTF-16 value by the low byte of each unit alone: a
// unit whose low byte is 0xD8 to 0xDB (U+00D8 to U+00DB, U+01D8, U+20D8 and so on) counts as the
// first half of a surrogate pair, so the driver walks past the value's end by one unit for each of
// them and stores what it finds there (the terminating NUL, or whatever follows in memory). It
// takes a UTF-8 value of a given byte length as it is, and its Unicode driver talks to the server
// in utf8mb4 (the data source sets no other CHARSET), so that is exact there.
bool takesUtf8(const QString &driver)
{
    return driver.startsWith(QLatin1String("libmaodbc")) || driver.startsWith(QLatin1String("maodbc"));
}

// Whether texts are read as UTF-8 rather than UTF-16: MariaDB's (see takesUtf8), and SQLite's,
// which hands out the bytes a text holds as they are, but drops those that are not UTF-8 from the
// UTF-16 it makes of them (a value of the one byte 0x80 comes out as the empty text). Read as
// UTF-8, such a value is seen for what it is.
bool readsUtf8(const QString &driver)
{
    return takesUtf8(driver) || driver.startsWith(QLatin1String("libsqlite3odbc")) ||
           driver.startsWith(QLatin1String("sqlite3odbc"));
}

bool isPostgres(const QString &driver)
{
    return driver.startsWith(QLatin1String("psqlodbc"));
}

OdbcEngine engineOf(const QString &driver)
{
    if (takesUtf8(driver))
        return OdbcEngine::Mariadb;
    if (isPostgres(driver))
        return OdbcEngine::Postgres;
    if (driver.startsWith(QLatin1String("libsqlite3odbc")) || driver.startsWith(QLatin1String("sqlite3odbc")))
        return OdbcEngine::Sqlite;
    return OdbcEngine::Other;
}

// PostgreSQL's driver would send a statement's bound as the server's statement_timeout, an
// exchange of its own before the connection's first statement: a round trip more on every start
// across a slow link. There the session sends it itself, in the same text as the connection's
// first statement (boundedText); the others keep it with the statement.
void giveQueryTimeout(SQLHANDLE statement, const QString &driver, int seconds)
{
    if (!isPostgres(driver))
        SQLSetStmtAttrW(statement, SQL_ATTR_QUERY_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), SQL_IS_UINTEGER);
}

// A column's value of the current row, read in parts of one buffer each: a part that did not fit
// fills the buffer but for its terminating NUL. False when the driver failed.
template <class Unit>
bool readInParts(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT type, std::basic_string<Unit> &text,
                 bool &isNull)
{
    Unit buffer[1024 / sizeof(Unit)];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN r = SQLGetData(statement, column, type, buffer, SQLLEN(sizeof(buffer)), &length);
        if (r == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(r))
            return false;
        if (length == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        // The length left before this part: what fits with its NUL is the last part, whatever
        // else the driver had to say.
        const bool whole = length != SQL_NO_TOTAL && length < SQLLEN(sizeof(buffer));
        text.append(buffer, whole ? std::size_t(length) / sizeof(Unit) : std::size(buffer) - 1);
        if (whole)
            return true;
    }
}

const QString CountUnreadText =
    QStringLiteral("The count of the rows the statement changed could not be read");

// What one run of a statement hands back from the call thread: the result, or where it failed.
struct Run
{
    OdbcResult result;
    SQLSMALLINT failedHandle = 0; // SQL_HANDLE_STMT when a call failed, its diagnostics to be read
    QString failure;              // what failed
    std::vector<OdbcError::Diagnostic> records;
    bool connectionDead = false; // the driver's dead-connection attribute, read after a failure
    bool countUnread = false;    // the command ran, and the count of the rows it changed is not known
};

// Whether the driver says the connection is gone (psqlODBC and MariaDB's driver do after a lost
// link); false when it cannot tell.
bool connectionDead(SQLHANDLE connection)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(
               SQLGetConnectAttrW(connection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// Binds, executes, fetches and reads on the call thread; every buffer the driver was told of lives
// in the call, which keeps it for as long as the driver may read it.
SQLRETURN runStatement(SQLHANDLE handle, bool utf8, bool readUtf8, const std::u16string &sql,
                       const std::vector<QString> &values, std::size_t maxRows, Run &run)
{
    const auto failed = [&](const QString &what) {
        run.failedHandle = SQL_HANDLE_STMT;
        run.failure = what;
        run.records = diagnostics(SQL_HANDLE_STMT, handle);
        return SQLRETURN(SQL_ERROR);
    };
    const auto countUnread = [&] {
        run.countUnread = true;
        return failed(CountUnreadText);
    };
    // Ending the earlier result goes to the server on some drivers (MariaDB's resets the statement
    // there). A result that was not ended would fail this statement with the driver's "cursor is
    // open" or "invalid parameter number" instead of what went wrong.
    if (!SQL_SUCCEEDED(SQLFreeStmt(handle, SQL_CLOSE)) ||
        !SQL_SUCCEEDED(SQLFreeStmt(handle, SQL_RESET_PARAMS)))
        return failed(QStringLiteral("The earlier result of the statement could not be ended"));
    // Values are bound with their exact length, as a driver that takes the length at its word
    // (MariaDB's) stores whatever the length covers.
    std::vector<std::u16string> texts(values.size());
    std::vector<std::string> utf8Texts(values.size());
    std::vector<SQLLEN> lengths(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        SQLRETURN r;
        if (utf8) {
            utf8Texts[i] = values[i].toStdString();
            lengths[i] = SQLLEN(utf8Texts[i].size());
            r = SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(1, utf8Texts[i].size()), 0, utf8Texts[i].data(),
                                 lengths[i], &lengths[i]);
        } else {
            texts[i] = units(values[i]);
            lengths[i] = SQLLEN(texts[i].size() * sizeof(char16_t));
            r = SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                 std::max<SQLULEN>(1, texts[i].size()), 0, texts[i].data(), lengths[i],
                                 &lengths[i]);
        }
        if (!SQL_SUCCEEDED(r))
            return failed(QStringLiteral("Cannot bind value %1 of the statement").arg(i + 1));
    }
    // Each run sends the text and its values at once (SQLExecDirect), one exchange with a server: a
    // prepared statement costs PostgreSQL's driver three (parse, describe, execute).
    std::u16string text = sql;
    SQLRETURN r = SQLExecDirectW(handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size()));
    // A searched update or delete that meets no row gives SQL_NO_DATA: it ran.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
        return failed(QStringLiteral("The statement could not be run"));
    // A command's count says whether it changed anything: one that cannot be read fails the command
    // (which may have applied) rather than passing for a count.
    SQLLEN rows = -1;
    if (SQL_SUCCEEDED(SQLRowCount(handle, &rows)))
        run.result.rowsAffected = rows;
    else if (maxRows == 0)
        return countUnread();
    if (maxRows == 0) {
        // A text of several statements (sent in one exchange) has a result for each, already
        // received: the last one's count is the command's, and a failure among them is its failure.
        for (;;) {
            r = SQLMoreResults(handle);
            if (r == SQL_NO_DATA)
                return SQL_SUCCESS;
            if (!SQL_SUCCEEDED(r))
                return failed(QStringLiteral("The statement could not be run"));
            rows = -1;
            if (!SQL_SUCCEEDED(SQLRowCount(handle, &rows)))
                return countUnread();
            run.result.rowsAffected = rows;
        }
    }
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(handle, &count)))
        return failed(QStringLiteral("The result of the statement could not be described"));
    // A query after a command in the same text (the bound sent with a connection's first
    // statement): its rows are the first result that has columns.
    while (count == 0) {
        r = SQLMoreResults(handle);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return failed(QStringLiteral("The statement could not be run"));
        if (!SQL_SUCCEEDED(SQLNumResultCols(handle, &count)))
            return failed(QStringLiteral("The result of the statement could not be described"));
    }
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLColAttributeW(handle, SQLUSMALLINT(i), SQL_DESC_LABEL, name,
                                            SQLSMALLINT(sizeof(name)), &length, nullptr)))
            return failed(QStringLiteral("Column %1 of the result could not be described").arg(i));
        const qsizetype nameUnits =
            qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(name)) - 1);
        run.result.columns.push_back(QString::fromUtf16(reinterpret_cast<const char16_t *>(name), nameUnits));
    }
    // A command has no result to read.
    if (count == 0)
        return SQL_SUCCESS;
    while (run.result.rows.size() < maxRows) {
        r = SQLFetch(handle);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r))
            return failed(QStringLiteral("The next row of the result could not be read"));
        std::vector<OdbcValue> row(static_cast<std::size_t>(count));
        for (SQLSMALLINT column = 0; column < count; ++column) {
            OdbcValue &value = row[std::size_t(column)];
            bool read = false;
            if (readUtf8) {
                std::string bytes;
                read = readInParts(handle, SQLUSMALLINT(column + 1), SQL_C_CHAR, bytes, value.isNull);
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                 QStringDecoder::Flag::ConvertInitialBom);
                value.text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
                // Bytes that are no text would read as something else than what is stored.
                if (read && decoder.hasError())
                    value.unreadable =
                        QStringLiteral("The value in column %1 of the result is not text in the "
                                       "database's encoding")
                            .arg(run.result.columns[std::size_t(column)]);
            } else {
                std::u16string unitsRead;
                read = readInParts(handle, SQLUSMALLINT(column + 1), SQL_C_WCHAR, unitsRead, value.isNull);
                value.text = QString::fromUtf16(unitsRead.data(), qsizetype(unitsRead.size()));
            }
            if (!read) {
                const std::vector<OdbcError::Diagnostic> records = diagnostics(SQL_HANDLE_STMT, handle);
                value.unreadable =
                    OdbcError::fromDiagnostics(
                        records, QStringLiteral("Cannot read column %1 of the result").arg(column + 1))
                        .text();
            }
            if (value.isNull)
                value.text = QString();
        }
        run.result.rows.push_back(std::move(row));
    }
    return SQL_SUCCESS;
}

} // namespace

// What the opening hands back from the call thread: the handles it made, or the step that failed
// with the diagnostic records read there.
struct OdbcSession::Opening
{
    enum class Step { None, Environment, Version, ConnectionHandle, Connect, StatementHandle };
    SQLHANDLE environment = nullptr; // the session's, or one made by this opening
    bool newEnvironment = false;
    SQLHANDLE connection = nullptr;
    SQLHANDLE statement = nullptr;
    QString driver;
    Step failed = Step::None;
    std::vector<OdbcError::Diagnostic> records;
    // Connected, then failed, and the driver would not disconnect: the connection is dropped.
    bool dropped = false;

    // On the call thread: every call of the opening, in order, up to the first that fails.
    void make(std::u16string &dsn, std::u16string &user, std::u16string &password, int loginTimeout,
              int queryTimeout)
    {
        if (!environment) {
            if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)) ||
                !environment) {
                environment = nullptr;
                failed = Step::Environment;
                return;
            }
            // Without ODBC 3 behaviour every later call fails with a sequence error that says
            // nothing of why.
            if (!SQL_SUCCEEDED(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
                records = diagnostics(SQL_HANDLE_ENV, environment);
                SQLFreeHandle(SQL_HANDLE_ENV, environment);
                environment = nullptr;
                failed = Step::Version;
                return;
            }
            newEnvironment = true;
        }
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection)) || !connection) {
            connection = nullptr;
            records = diagnostics(SQL_HANDLE_ENV, environment);
            failed = Step::ConnectionHandle;
            return;
        }
        // The drivers that honour this give up on their own, with their own text; the others are
        // given up by the session's bound.
        SQLSetConnectAttrW(connection, SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout)), SQL_IS_UINTEGER);
        if (!SQL_SUCCEEDED(SQLConnectW(connection, reinterpret_cast<SQLWCHAR *>(dsn.data()),
                                       SQLSMALLINT(dsn.size()), valueOrNone(user), SQLSMALLINT(user.size()),
                                       valueOrNone(password), SQLSMALLINT(password.size())))) {
            records = diagnostics(SQL_HANDLE_DBC, connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
            connection = nullptr;
            failed = Step::Connect;
            return;
        }
        driver = driverName(connection);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement)) || !statement) {
            statement = nullptr;
            records = diagnostics(SQL_HANDLE_DBC, connection);
            failed = Step::StatementHandle;
            // Connected, but the driver would not let go: dropped like any such connection, and
            // let go of once calls succeed again.
            if (SQL_SUCCEEDED(SQLDisconnect(connection))) {
                SQLFreeHandle(SQL_HANDLE_DBC, connection);
                connection = nullptr;
            } else {
                dropped = true;
            }
            return;
        }
        // Where the driver keeps it without an exchange of its own, the engine itself ends a
        // statement that runs too long.
        giveQueryTimeout(statement, driver, queryTimeout);
    }

    // On the call thread, after the session gave the opening up: what it made goes.
    void release()
    {
        if (statement)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (connection) {
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        if (newEnvironment && environment)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
};

OdbcSession::OdbcSession() = default;

OdbcSession::~OdbcSession()
{
    close();
    disconnectDropped();
    if (m_environment && m_dropped.empty()) {
        try {
            bounded(m_queryTimeout,
                    [environment = m_environment] { return SQLFreeHandle(SQL_HANDLE_ENV, environment); });
        } catch (const std::exception &) {
            // Given up (the call thread frees it) or refused: nothing more can be done here.
        }
    }
}

QString OdbcSession::masked(QString text) const
{
    if (m_password.isEmpty())
        return text;
    // The search goes on after the mask, which may itself hold the secret ("*").
    for (qsizetype at = text.indexOf(m_password); at >= 0; at = text.indexOf(m_password, at + 3))
        text.replace(at, m_password.size(), QStringLiteral("***"));
    return text;
}

OdbcError OdbcSession::errorFrom(const std::vector<OdbcError::Diagnostic> &records, const QString &what) const
{
    const OdbcError error = OdbcError::fromDiagnostics(records, what);
    return OdbcError(error.kind(), masked(error.text()), error.sqlState(), error.missingTable());
}

void OdbcSession::noAnswer(int seconds) const
{
    throw OdbcError(
        OdbcError::Kind::NoAnswer,
        QStringLiteral("The data source %1 did not answer within %2 seconds").arg(m_dataSource).arg(seconds));
}

void OdbcSession::refuseWhileTransactionLost() const
{
    // The transaction's earlier statements went with its connection: a statement now would commit
    // on its own, half of a change.
    if (m_transactionLost)
        throw OdbcError(
            OdbcError::Kind::Other,
            QStringLiteral("The transaction ended with its connection and was not committed; nothing more "
                           "is run until it is rolled back"));
}

void OdbcSession::refuseWhileWaiting() const
{
    // The handles are in use by the waiting call: nothing may touch them.
    if (m_callWaiting || m_opening)
        throw OdbcError(
            OdbcError::Kind::Busy,
            QStringLiteral("A database call was made while another was still waiting; it was not run"));
}

void OdbcSession::setWaitHook(std::function<void()> hook)
{
    m_waitHook = std::move(hook);
    m_waitThread = std::this_thread::get_id();
}

void OdbcSession::readBounds(const QString &dataSource)
{
    m_loginTimeout = dataSourceSeconds(dataSource, "LoginTimeout", DefaultLoginTimeout);
    m_queryTimeout = dataSourceSeconds(dataSource, "QueryTimeout", DefaultQueryTimeout);
}

void OdbcSession::open(const QString &dataSource, const QString &user, const QString &password)
{
    startOpening(dataSource, user, password);
    finishOpening();
}

void OdbcSession::startOpening(const QString &dataSource, const QString &user, const QString &password)
{
    refuseWhileWaiting();
    refuseWhileTransactionLost();
    close();
    disconnectDropped();
    m_dataSource = dataSource;
    m_password = password;
    readBounds(dataSource);
    // The login timeout bounds each server the data source lists (libpq tries them in turn, each
    // within it): the opening as a whole may take that for every one of them.
    m_openingSeconds = m_loginTimeout * DataSourceHostCount(dataSource.toStdString());
    auto opening = std::make_shared<Opening>();
    opening->environment = m_environment;
    try {
        m_calls.start([opening, dsn = units(dataSource), userUnits = units(user),
                       passwordUnits = units(password), loginTimeout = m_loginTimeout,
                       queryTimeout = m_queryTimeout]() mutable {
            opening->make(dsn, userUnits, passwordUnits, loginTimeout, queryTimeout);
        });
    } catch (const std::system_error &error) {
        throw OdbcError(OdbcError::Kind::Other,
                        QStringLiteral("No thread could be started for the database calls: %1")
                            .arg(QString::fromLocal8Bit(error.what())));
    }
    m_openingDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_openingSeconds) +
                        std::chrono::milliseconds(BoundGraceMilliseconds);
    m_opening = std::move(opening);
}

void OdbcSession::finishOpening()
{
    if (!m_opening)
        throw OdbcError(OdbcError::Kind::Other, QStringLiteral("No opening of the data source was started"));
    // From the wait hook, while another call waits: the opening is finished by whoever started it.
    if (m_callWaiting)
        throw OdbcError(
            OdbcError::Kind::Busy,
            QStringLiteral("A database call was made while another was still waiting; it was not run"));
    bool returned = false;
    {
        struct Waiting
        {
            bool &flag;
            ~Waiting() { flag = false; }
        } waiting{m_callWaiting};
        m_callWaiting = true;
        const std::function<void()> none;
        returned =
            m_calls.wait(m_openingDeadline, std::this_thread::get_id() == m_waitThread ? m_waitHook : none);
    }
    const std::shared_ptr<Opening> opening = std::move(m_opening);
    m_opening.reset();
    if (!returned) {
        giveUp([opening] { opening->release(); });
        noAnswer(m_openingSeconds);
    }
    if (opening->newEnvironment)
        m_environment = opening->environment;
    using Step = Opening::Step;
    switch (opening->failed) {
    case Step::None:
        break;
    case Step::Environment:
        throw OdbcError(OdbcError::Kind::Other,
                        QStringLiteral("The ODBC driver manager cannot be used (no environment handle)"));
    case Step::Version: {
        const OdbcError refused = errorFrom(opening->records, QString());
        throw OdbcError(OdbcError::Kind::Other,
                        QStringLiteral("The ODBC driver manager refused ODBC version 3 for the environment") +
                            (refused.text().isEmpty() ? QString() : QStringLiteral(": ") + refused.text()),
                        refused.sqlState());
    }
    case Step::ConnectionHandle:
        throw errorFrom(opening->records,
                        QStringLiteral("The ODBC driver manager gave no connection handle"));
    case Step::Connect:
        throw errorFrom(opening->records,
                        QStringLiteral("The data source %1 could not be opened").arg(m_dataSource));
    case Step::StatementHandle:
        if (opening->dropped)
            m_dropped.push_back(opening->connection);
        throw errorFrom(opening->records, QStringLiteral("The database driver gave no statement handle"));
    }
    m_connection = opening->connection;
    m_statement = opening->statement;
    m_utf8 = takesUtf8(opening->driver);
    m_readUtf8 = readsUtf8(opening->driver);
    m_engine = engineOf(opening->driver);
    m_serverBoundSent = false;
    m_connected = true;
}

void OdbcSession::close() noexcept
{
    if (m_opening) {
        try {
            finishOpening();
        } catch (const OdbcError &) {
            // What failed holds nothing open.
        }
    }
    if (m_connection && m_connected) {
        bool disconnected = false;
        try {
            disconnected =
                SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, statement = m_statement,
                                                       rollback = m_inTransaction] {
                    if (statement)
                        SQLFreeHandle(SQL_HANDLE_STMT, statement);
                    if (rollback)
                        SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
                    const SQLRETURN r = SQLDisconnect(connection);
                    if (SQL_SUCCEEDED(r))
                        SQLFreeHandle(SQL_HANDLE_DBC, connection);
                    return r;
                }));
        } catch (const OdbcError &) {
            // Given up: the handles went with the call, which frees them when it returns.
            return;
        }
        // A connection the driver would not let go still holds what the server gave it (a lock, a
        // transaction): it is dropped, never used again, and let go of once calls succeed.
        if (!disconnected)
            m_dropped.push_back(m_connection);
    }
    m_connection = nullptr;
    m_statement = nullptr;
    m_connected = false;
    m_transactionLost = m_transactionLost || m_inTransaction;
    m_inTransaction = false;
}

void OdbcSession::disconnectDropped() noexcept
{
    std::vector<void *> still;
    for (void *connection : m_dropped) {
        bool gone = false;
        try {
            gone = SQL_SUCCEEDED(bounded(m_queryTimeout, [connection] {
                SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
                const SQLRETURN r = SQLDisconnect(connection);
                if (SQL_SUCCEEDED(r))
                    SQLFreeHandle(SQL_HANDLE_DBC, connection);
                return r;
            }));
        } catch (const OdbcError &) {
            // Given up with the session's handles; the call thread frees them.
            return;
        }
        if (!gone)
            still.push_back(connection);
    }
    m_dropped = std::move(still);
}

short OdbcSession::bounded(int seconds, std::function<short()> call)
{
    refuseWhileWaiting();
    struct Waiting
    {
        bool &flag;
        ~Waiting() { flag = false; }
    } waiting{m_callWaiting};
    m_callWaiting = true;
    auto result = std::make_shared<SQLRETURN>(SQL_ERROR);
    const std::function<void()> none;
    bool returned = false;
    try {
        returned =
            m_calls.run([result, call = std::move(call)] { *result = call(); },
                        std::chrono::seconds(seconds) + std::chrono::milliseconds(BoundGraceMilliseconds),
                        std::this_thread::get_id() == m_waitThread ? m_waitHook : none);
    } catch (const std::system_error &error) {
        throw OdbcError(OdbcError::Kind::Other,
                        QStringLiteral("No thread could be started for the database calls: %1")
                            .arg(QString::fromLocal8Bit(error.what())));
    }
    if (returned)
        return *result;
    giveUp();
    noAnswer(seconds);
}

void OdbcSession::giveUp(std::function<void()> release)
{
    m_calls.abandon([environment = m_environment, connection = m_connection, statement = m_statement,
                     connected = m_connected, inTransaction = m_inTransaction, dropped = m_dropped,
                     release = std::move(release)] {
        if (release)
            release();
        if (statement)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (connection) {
            // A change the call was making is never committed.
            if (connected && inTransaction)
                SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
            SQLDisconnect(connection);
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        }
        for (SQLHANDLE other : dropped) {
            SQLDisconnect(other);
            SQLFreeHandle(SQL_HANDLE_DBC, other);
        }
        if (environment)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    });
    m_environment = nullptr;
    m_connection = nullptr;
    m_statement = nullptr;
    m_dropped.clear();
    m_connected = false;
    m_transactionLost = m_transactionLost || m_inTransaction;
    m_inTransaction = false;
}

QString OdbcSession::boundedText(const QString &sql) const
{
    // The server ends a statement the program gave up on (one waiting for another writer's lock,
    // say) at the same bound, so it cannot apply after its failure was shown. Sent with the first
    // statement, in one exchange; were that statement to fail, the setting would go with it and
    // come again with the next.
    if (m_serverBoundSent)
        return sql;
    switch (m_engine) {
    case OdbcEngine::Postgres:
        return QStringLiteral("set statement_timeout = %1; ").arg(qint64(m_queryTimeout) * 1000) + sql;
    case OdbcEngine::Mariadb:
    case OdbcEngine::Sqlite:
    case OdbcEngine::Other:
        break;
    }
    return sql;
}

OdbcResult OdbcSession::run(const QString &sql, const std::vector<QString> &values, std::size_t maxRows)
{
    refuseWhileWaiting();
    refuseWhileTransactionLost();
    if (!m_connected || !m_statement)
        throw OdbcError(OdbcError::Kind::ConnectionLost,
                        QStringLiteral("The database connection is not open"));
    auto run = std::make_shared<Run>();
    const SQLRETURN r =
        bounded(m_queryTimeout, [connection = m_connection, handle = m_statement, utf8 = m_utf8,
                                 readUtf8 = m_readUtf8, sql = units(boundedText(sql)), values, maxRows, run] {
            const SQLRETURN ran = runStatement(handle, utf8, readUtf8, sql, values, maxRows, *run);
            if (!SQL_SUCCEEDED(ran))
                run->connectionDead = connectionDead(connection);
            return ran;
        });
    if (!SQL_SUCCEEDED(r)) {
        const OdbcError error = OdbcError::fromDiagnostics(run->records, run->failure, run->connectionDead);
        QString text = error.text();
        // The driver's text says why; the operator must know too that the command ran.
        if (run->countUnread)
            text += (text == CountUnreadText ? QString() : QStringLiteral("; ") + CountUnreadText) +
                    QStringLiteral("; the change may have been made");
        throw OdbcError(error.kind(), masked(text), error.sqlState(), error.missingTable());
    }
    for (std::vector<OdbcValue> &row : run->result.rows) {
        for (OdbcValue &value : row) {
            if (!value.unreadable.isEmpty())
                value.unreadable = masked(value.unreadable);
        }
    }
    // Inside a transaction a rollback would take the setting back with it: it is sent again until
    // a statement outside one has carried it.
    if (!m_inTransaction)
        m_serverBoundSent = true;
    return std::move(run->result);
}

void OdbcSession::beginTransaction()
{
    refuseWhileWaiting();
    refuseWhileTransactionLost();
    if (!m_connected)
        throw OdbcError(OdbcError::Kind::ConnectionLost,
                        QStringLiteral("The database connection is not open"));
    // MariaDB's driver tells the server at once.
    auto records = std::make_shared<std::vector<OdbcError::Diagnostic>>();
    if (!SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, records] {
            const SQLRETURN r =
                SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
            if (!SQL_SUCCEEDED(r))
                *records = diagnostics(SQL_HANDLE_DBC, connection);
            return r;
        }))) {
        // The switch may have been made all the same (its answer lost): the connection's state is
        // in doubt, so it goes.
        const OdbcError error =
            errorFrom(*records, QStringLiteral("The data source cannot start a transaction"));
        close();
        throw error;
    }
    m_inTransaction = true;
}

bool OdbcSession::endTransaction(short completion, std::vector<OdbcError::Diagnostic> *records)
{
    struct Ended
    {
        bool switchedBack = false;
        std::vector<OdbcError::Diagnostic> records;
    };
    auto ended = std::make_shared<Ended>();
    const bool done = SQL_SUCCEEDED(bounded(m_queryTimeout, [connection = m_connection, completion, ended] {
        const SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, connection, completion);
        if (SQL_SUCCEEDED(r))
            ended->switchedBack = SQL_SUCCEEDED(
                SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER));
        else
            ended->records = diagnostics(SQL_HANDLE_DBC, connection);
        return r;
    }));
    if (done) {
        m_inTransaction = false;
        // Still without autocommit, the next statement would open a transaction nobody commits.
        if (!ended->switchedBack)
            close();
    } else if (records) {
        *records = std::move(ended->records);
    }
    return done;
}

void OdbcSession::commit()
{
    refuseWhileWaiting();
    refuseWhileTransactionLost();
    if (!m_connected || !m_inTransaction)
        throw OdbcError(OdbcError::Kind::Other, QStringLiteral("No transaction is open"));
    // A commit the server did not answer in time fails with that text (bounded()); whether the
    // server applied it is not known then.
    std::vector<OdbcError::Diagnostic> records;
    if (!endTransaction(SQL_COMMIT, &records)) {
        // Not known whether it was applied: the connection goes, and with it the transaction.
        const OdbcError error = errorFrom(records, QStringLiteral("The data source refused to commit"));
        close();
        throw error;
    }
}

void OdbcSession::rollback() noexcept
{
    try {
        if (m_connected && m_inTransaction && !endTransaction(SQL_ROLLBACK))
            close();
    } catch (const OdbcError &) {
        // Given up, and with it the transaction; or refused while another call waits, and then
        // ended with that call's own.
    }
    // The transaction is over, rolled back here or with its connection (also when this rollback
    // failed and closed it): the session takes statements again.
    m_transactionLost = false;
}

OdbcSession::Transaction::Transaction(OdbcSession &session) : m_session(session)
{
    m_session.beginTransaction();
}

OdbcSession::Transaction::~Transaction()
{
    if (!m_committed)
        m_session.rollback();
}

void OdbcSession::Transaction::commit()
{
    m_session.commit();
    m_committed = true;
}
