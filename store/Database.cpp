#include "Database.h"

#include "CardTables.h"

#include "ConnectionString.h"
#include "Failure.h"
#include "Text.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <sql.h>
#include <sqlext.h>
#include <type_traits>

static_assert(std::is_same_v<SQLLEN, long>, "BoundTexts keeps its lengths as SQLLEN");
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "texts are bound as UTF-16");

namespace {

const char *const UserNameParam = "User Name=";
const char *const PasswordParam = "Password=";

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// QODBC wraps its ODBC handles, void pointers, as that type; anything else gives null.
SQLHANDLE odbcHandle(const QVariant &handle)
{
    if (handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return nullptr;
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

// The ODBC statement handle under a query of the QODBC driver, or null.
SQLHANDLE statementHandle(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    return result ? odbcHandle(result->handle()) : nullptr;
}

struct Diagnostic
{
    QString sqlState;
    QString text;
};

// The diagnostic records the driver left on a statement handle after its last call.
std::vector<Diagnostic> diagnostics(SQLHANDLE statement)
{
    std::vector<Diagnostic> records;
    if (!statement)
        return records;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT textLength = 0;
        const SQLRETURN r = SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state, &native, text,
                                           SQLSMALLINT(std::size(text)), &textLength);
        if (!SQL_SUCCEEDED(r))
            break;
        records.push_back({QString::fromUtf16(reinterpret_cast<const char16_t *>(state), SQL_SQLSTATE_SIZE),
                           QString::fromUtf16(reinterpret_cast<const char16_t *>(text),
                                              qMin<qsizetype>(textLength, qsizetype(std::size(text)) - 1))});
    }
    return records;
}

// The table a "missing table" text names: the first name in quotes ('db.x' on MariaDB,
// "x" on PostgreSQL, without its database or schema), or what follows SQLite's "no such table:".
QString missingTableName(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("['\"`]([^'\"`]+)['\"`]"));
    static const QRegularExpression sqlite(QStringLiteral("no such table: ([^\\s(]+)"));
    QRegularExpressionMatch match = sqlite.match(text);
    if (!match.hasMatch())
        match = quoted.match(text);
    if (!match.hasMatch())
        return QString();
    const QString name = match.captured(1);
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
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

// The ODBC connection handle under Qt's ODBC driver of a query, or null.
SQLHANDLE connectionHandle(const QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    return driver ? odbcHandle(driver->handle()) : nullptr;
}

// Whether the texts of a query go to its driver as UTF-8 rather than UTF-16. MariaDB
// Connector/ODBC 3.1 counts the characters of a UTF-16 value by the low byte of each unit alone: a
// unit whose low byte is 0xD8 to 0xDB (U+00D8 to U+00DB, U+01D8, U+20D8 and so on) counts as the
// first half of a surrogate pair, so the driver walks past the value's end by one unit for each of
// them and stores what it finds there (the terminating NUL, or whatever follows in memory). It
// takes a UTF-8 value of a given byte length as it is, and its Unicode driver talks to the server
// in utf8mb4 (the data source sets no other CHARSET), so that is exact there.
bool takesUtf8(const QSqlQuery &query)
{
    const SQLHANDLE connection = connectionHandle(query);
    if (!connection)
        return false;
    SQLWCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &length)))
        return false;
    const QString driver = QString::fromUtf16(reinterpret_cast<const char16_t *>(name)).toLower();
    return driver.startsWith(QLatin1String("libmaodbc")) || driver.startsWith(QLatin1String("maodbc"));
}

} // namespace

// The engine's text of an error, with "Invalid object name '<name>'. " in front when a table or
// relation is missing, so that every engine phrases it the same way. A missing table is known from
// the SQLSTATE the driver gives for the failed statement of query (42S02, or 42P01 as PostgreSQL
// gives it), and only where a driver has no more than the general HY000 from the text's wording.
static std::string EngineMessage(const QSqlError &error, const QSqlQuery *query = nullptr)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    bool missing = false;
    QString name;
    // The driver manager gives the states of the ODBC version Qt asks for (S0002 is 42S02 and
    // S1000 is HY000 in ODBC 2); PostgreSQL's driver passes the server's own 42P01 through.
    static const QStringList missingStates{QStringLiteral("42S02"), QStringLiteral("S0002"),
                                           QStringLiteral("42P01")};
    static const QStringList generalStates{QStringLiteral("HY000"), QStringLiteral("S1000")};
    for (const Diagnostic &record : diagnostics(query ? statementHandle(*query) : nullptr)) {
        if (missingStates.contains(record.sqlState)) {
            missing = true;
            name = missingTableName(record.text);
            break;
        }
        // SQLite's driver reports every failure as a general error: there the wording is all
        // there is.
        if (generalStates.contains(record.sqlState) &&
            record.text.contains(QLatin1String("no such table: "))) {
            missing = true;
            name = missingTableName(record.text);
            break;
        }
    }
    if (missing)
        text = QStringLiteral("Invalid object name '%1'. %2").arg(name, text);
    return FromQString(text);
}

void BoundTexts::bind(QSqlQuery &query, const std::vector<std::string> &values)
{
    const SQLHANDLE statement = statementHandle(query);
    if (!statement)
        throw DbFailure("The database driver gave no statement to bind values to");
    const bool utf8 = takesUtf8(query);
    m_texts.assign(values.size(), std::u16string());
    m_utf8.assign(values.size(), std::string());
    m_lengths.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QString text = ToQString(values[i]);
        SQLRETURN r;
        if (utf8) {
            m_utf8[i] = text.toStdString();
            m_lengths[i] = SQLLEN(m_utf8[i].size());
            r = SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(1, m_utf8[i].size()), 0, m_utf8[i].data(), m_lengths[i],
                                 &m_lengths[i]);
        } else {
            m_texts[i].assign(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
            m_lengths[i] = SQLLEN(m_texts[i].size() * sizeof(char16_t));
            r = SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                 std::max<SQLULEN>(1, m_texts[i].size()), 0, m_texts[i].data(), m_lengths[i],
                                 &m_lengths[i]);
        }
        if (!SQL_SUCCEEDED(r)) {
            std::string message = "Cannot bind value " + std::to_string(i + 1) + " of the statement";
            const auto records = diagnostics(statement);
            if (!records.empty())
                message += ": " + FromQString(records.front().text);
            throw DbFailure(message);
        }
    }
}

QVariant ColumnText(QSqlQuery &query, int column)
{
    if (!takesUtf8(query))
        return query.value(column);
    // MariaDB's driver counts the UTF-16 characters of a value it hands back the same wrong way
    // as those it is given, and reports a value ending early: it is read as UTF-8 here instead.
    const SQLHANDLE statement = statementHandle(query);
    if (!statement)
        return query.value(column);
    std::string bytes;
    char buffer[1024];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN r = SQLGetData(statement, SQLUSMALLINT(column + 1), SQL_C_CHAR, buffer,
                                       SQLLEN(sizeof(buffer)), &length);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            std::string message = "Cannot read column " + std::to_string(column + 1) + " of the result";
            const auto records = diagnostics(statement);
            if (!records.empty())
                message += ": " + FromQString(records.front().text);
            throw DbFailure(message);
        }
        if (length == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<QString>());
        // A part that did not fit fills the buffer but for its terminating NUL.
        const bool whole = r == SQL_SUCCESS && length != SQL_NO_TOTAL && length < SQLLEN(sizeof(buffer));
        bytes.append(buffer, whole ? std::size_t(length) : sizeof(buffer) - 1);
        if (whole)
            break;
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

Connection::Connection()
{
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("AVDB-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
}

Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void Connection::open()
{
    QSqlDatabase db = database();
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
}

std::string Connection::lastErrorText() const
{
    return EngineMessage(database().lastError());
}

void Connection::close()
{
    database().close();
}

bool Connection::isOpen() const
{
    return database().isOpen();
}

StatementRunner::StatementRunner(Connection &connection, Reporter reporter)
    : m_connection(connection), m_reporter(std::move(reporter))
{
}

bool StatementRunner::RunSQL(const Statement &statement, QueryMode mode)
{
    try {
        if (m_current)
            m_current->finish();
        m_current = nullptr;
        // A failure may have been a lost connection (a database server restarted): the next
        // statement starts on a fresh one, so the operator's next action works once it is back.
        if (m_reopen || !m_connection.isOpen()) {
            m_reopen = false;
            m_prepared.clear();
            m_connection.open();
        }
        ++m_statements;
        auto prepared = m_prepared.find(statement.sql);
        const bool reused = prepared != m_prepared.end();
        if (!reused)
            prepared = m_prepared.emplace(statement.sql, Prepared{prepare(statement.sql), {}}).first;
        m_current = &prepared->second.query;
        prepared->second.values.bind(*m_current, statement.values);
        m_rowTexts.clear();
        m_columns = QSqlRecord();
        bool ran = m_current->exec();
        if (!ran && reused) {
            // A preparation holds the result layout of its time: after another program made the
            // table again, PostgreSQL and MariaDB refuse to run it ("cached plan must not change
            // result type"). Prepared afresh, the statement runs on the table as it is now.
            m_current = nullptr;
            m_prepared.erase(prepared);
            prepared = m_prepared.emplace(statement.sql, Prepared{prepare(statement.sql), {}}).first;
            m_current = &prepared->second.query;
            prepared->second.values.bind(*m_current, statement.values);
            ran = m_current->exec();
        }
        if (!ran) {
            const std::string message = EngineMessage(m_current->lastError(), m_current);
            // Prepared again next time: the failure may have been the table the text names.
            m_current = nullptr;
            m_prepared.erase(prepared);
            throw DbFailure(message);
        }
        if (mode == QueryMode::Query) {
            // The names only: once a row is current, Qt's record of a query reads every value.
            m_columns = m_current->record();
            return m_current->next();
        }
        return true;
    } catch (const DbFailure &failure) {
        handleFailure(failure.what());
        return false;
    }
}

QSqlQuery StatementRunner::prepare(const std::string &sql)
{
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(ToQString(sql)))
        throw DbFailure(EngineMessage(query.lastError(), &query));
    return query;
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
    ++m_failures;
    m_reopen = true;
    if (m_reporter)
        m_reporter(message);
}

bool StatementRunner::nextRow()
{
    m_rowTexts.clear();
    if (!m_current)
        return false;
    if (m_current->next())
        return true;
    // The end of the rows, or a failure while fetching them: the latter is shown like any other.
    if (m_current->lastError().type() != QSqlError::NoError) {
        const std::string message = EngineMessage(m_current->lastError(), m_current);
        m_current = nullptr;
        handleFailure(message);
    }
    return false;
}

int StatementRunner::rowsAffected() const
{
    return m_current ? m_current->numRowsAffected() : -1;
}

std::string StatementRunner::fieldText(const std::string &column) const
{
    if (!m_current)
        throw Failure("Field '" + column + "' not found");
    const QSqlRecord &record = m_columns;
    const QString name = ToQString(column);
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0) {
            // Read once a row: a driver hands out each value only once.
            if (std::size_t(i) >= m_rowTexts.size())
                m_rowTexts.resize(std::size_t(i) + 1);
            if (!m_rowTexts[std::size_t(i)])
                m_rowTexts[std::size_t(i)] = ColumnText(*m_current, i).toString();
            return FromQString(*m_rowTexts[std::size_t(i)]);
        }
    }
    throw Failure("Field '" + column + "' not found");
}
