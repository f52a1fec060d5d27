#include "OdbcStatement.h"

#include "Database.h"
#include "Failure.h"
#include "Text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <sql.h>
#include <sqlext.h>
#include <type_traits>

static_assert(std::is_same_v<SQLLEN, long>, "the bound lengths are kept as SQLLEN");
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "texts are bound as UTF-16");

namespace {

struct Diagnostic
{
    QString sqlState;
    QString text;
};

// The diagnostic records the driver left on a handle after its last call.
std::vector<Diagnostic> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<Diagnostic> records;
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

// The texts of diagnostic records, each once; empty for none.
QString joinedTexts(const std::vector<Diagnostic> &records)
{
    QString text;
    for (const Diagnostic &record : records) {
        const QString part = record.text.trimmed();
        if (part.isEmpty() || text.endsWith(part))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += part;
    }
    return text;
}

// The failure of a statement: the texts of its diagnostic records, with "Invalid object name
// '<name>'. " in front when a table or relation is missing, so that every engine phrases it the
// same way. A missing table is known from the SQLSTATE (42S02, or 42P01 as PostgreSQL gives it),
// and only where a driver has no more than the general HY000 from the text's wording.
DbFailure statementFailure(const std::vector<Diagnostic> &records, const std::string &what)
{
    const QString text = joinedTexts(records);
    if (text.isEmpty())
        return DbFailure(what);
    // The driver manager gives the states of the ODBC version asked for (S0002 is 42S02 and
    // S1000 is HY000 in ODBC 2); PostgreSQL's driver passes the server's own 42P01 through.
    static const QStringList missingStates{QStringLiteral("42S02"), QStringLiteral("S0002"),
                                           QStringLiteral("42P01")};
    static const QStringList generalStates{QStringLiteral("HY000"), QStringLiteral("S1000")};
    for (const Diagnostic &record : records) {
        // SQLite's driver reports every failure as a general error: there the wording is all
        // there is.
        const bool missing = missingStates.contains(record.sqlState) ||
                             (generalStates.contains(record.sqlState) &&
                              record.text.contains(QLatin1String("no such table: ")));
        if (missing) {
            const QString table = missingTableName(record.text);
            return DbFailure(FromQString(QStringLiteral("Invalid object name '%1'. %2").arg(table, text)),
                             FromQString(table));
        }
    }
    return DbFailure(FromQString(text));
}

// Whether texts go to the driver of a connection as UTF-8 rather than UTF-16. MariaDB
// Connector/ODBC 3.1 counts the characters of a UTF-16 value by the low byte of each unit alone: a
// unit whose low byte is 0xD8 to 0xDB (U+00D8 to U+00DB, U+01D8, U+20D8 and so on) counts as the
// first half of a surrogate pair, so the driver walks past the value's end by one unit for each of
// them and stores what it finds there (the terminating NUL, or whatever follows in memory). It
// takes a UTF-8 value of a given byte length as it is, and its Unicode driver talks to the server
// in utf8mb4 (the data source sets no other CHARSET), so that is exact there.
bool takesUtf8(SQLHANDLE connection)
{
    SQLWCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &length)))
        return false;
    const QString driver = QString::fromUtf16(reinterpret_cast<const char16_t *>(name)).toLower();
    return driver.startsWith(QLatin1String("libmaodbc")) || driver.startsWith(QLatin1String("maodbc"));
}

// Whether texts are read from the driver of a connection as UTF-8 rather than UTF-16: MariaDB's
// (see takesUtf8), and SQLite's, which hands out the bytes a text holds as they are, but drops
// those that are not UTF-8 from the UTF-16 it makes of them (a value of the one byte 0x80 comes
// out as the empty text). Read as UTF-8, such a value is seen for what it is.
bool readsUtf8(SQLHANDLE connection)
{
    if (takesUtf8(connection))
        return true;
    SQLWCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_DRIVER_NAME, name, SQLSMALLINT(sizeof(name)), &length)))
        return false;
    const QString driver = QString::fromUtf16(reinterpret_cast<const char16_t *>(name)).toLower();
    return driver.startsWith(QLatin1String("libsqlite3odbc")) ||
           driver.startsWith(QLatin1String("sqlite3odbc"));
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

} // namespace

std::string OdbcFailureText(short handleType, void *handle, const std::string &what)
{
    const QString text = joinedTexts(diagnostics(handleType, handle));
    return text.isEmpty() ? what : FromQString(text);
}

OdbcStatement::OdbcStatement(Connection &connection) : m_connection(&connection)
{
    const SQLHANDLE dbc = connection.m_connection;
    if (!connection.isOpen() || !dbc)
        throw DbFailure("The database connection is not open");
    SQLHANDLE handle = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)) || !handle)
        throw DbFailure(OdbcFailureText(SQL_HANDLE_DBC, dbc, "The database driver gave no statement handle"));
    m_handle = handle;
    // Where the driver honours it (PostgreSQL's, as the server's statement_timeout), the engine
    // itself ends a statement that runs too long.
    SQLSetStmtAttrW(handle, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.queryTimeout())),
                    SQL_IS_UINTEGER);
    m_utf8 = takesUtf8(dbc);
    m_readUtf8 = readsUtf8(dbc);
    connection.m_statements.push_back(this);
}

OdbcStatement::~OdbcStatement()
{
    release();
    if (m_connection) {
        auto &statements = m_connection->m_statements;
        statements.erase(std::remove(statements.begin(), statements.end(), this), statements.end());
    }
}

void OdbcStatement::release()
{
    if (m_handle)
        SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
    m_handle = nullptr;
}

std::shared_ptr<void> OdbcStatement::giveUpValues()
{
    // Moving the vectors keeps each value where the driver was told it is.
    struct Values
    {
        std::vector<std::u16string> texts;
        std::vector<std::string> utf8Texts;
        std::vector<long> lengths;
    };
    return std::make_shared<Values>(Values{std::move(m_texts), std::move(m_utf8Texts), std::move(m_lengths)});
}

void OdbcStatement::fail(const std::string &what)
{
    throw statementFailure(diagnostics(SQL_HANDLE_STMT, m_handle), what);
}

void OdbcStatement::execute(const std::string &sql, const std::vector<std::string> &values)
{
    if (!m_handle)
        throw DbFailure("The database connection was closed");
    // Ending the earlier result goes to the server on some drivers (MariaDB's resets the
    // statement there): it is part of the bounded call.
    SQLFreeStmt(m_handle, SQL_RESET_PARAMS);
    m_described = false;
    m_columns.clear();
    m_row.clear();

    m_texts.assign(values.size(), std::u16string());
    m_utf8Texts.assign(values.size(), std::string());
    m_lengths.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QString text = ToQString(values[i]);
        SQLRETURN r;
        if (m_utf8) {
            m_utf8Texts[i] = text.toStdString();
            m_lengths[i] = SQLLEN(m_utf8Texts[i].size());
            r = SQLBindParameter(m_handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(1, m_utf8Texts[i].size()), 0, m_utf8Texts[i].data(),
                                 m_lengths[i], &m_lengths[i]);
        } else {
            m_texts[i].assign(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
            m_lengths[i] = SQLLEN(m_texts[i].size() * sizeof(char16_t));
            r = SQLBindParameter(m_handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                 std::max<SQLULEN>(1, m_texts[i].size()), 0, m_texts[i].data(), m_lengths[i],
                                 &m_lengths[i]);
        }
        if (!SQL_SUCCEEDED(r))
            fail("Cannot bind value " + std::to_string(i + 1) + " of the statement");
    }

    const QString text = ToQString(sql);
    std::u16string statement(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
    const SQLRETURN r = m_connection->bounded(
        m_connection->queryTimeout(), [handle = m_handle, statement = std::move(statement)]() mutable {
            SQLFreeStmt(handle, SQL_CLOSE);
            return SQLExecDirectW(handle, reinterpret_cast<SQLWCHAR *>(statement.data()),
                                  SQLINTEGER(statement.size()));
        });
    // A searched update or delete that meets no row gives SQL_NO_DATA: it ran.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA)
        fail("The statement could not be run");
}

const std::vector<QString> &OdbcStatement::columns()
{
    if (!m_described)
        describe();
    return m_columns;
}

void OdbcStatement::describe()
{
    m_described = true;
    m_columns.clear();
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_handle, &count)))
        fail("The result of the statement could not be described");
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLColAttributeW(m_handle, SQLUSMALLINT(i), SQL_DESC_LABEL, name,
                                            SQLSMALLINT(sizeof(name)), &length, nullptr)))
            fail("Column " + std::to_string(i) + " of the result could not be described");
        const qsizetype units =
            qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(name)) - 1);
        m_columns.push_back(QString::fromUtf16(reinterpret_cast<const char16_t *>(name), units));
    }
}

bool OdbcStatement::fetch()
{
    if (!m_handle || columns().empty())
        return false;
    m_row.assign(m_columns.size(), std::nullopt);
    // A driver that reads its result as it goes (or a cursor on the server) waits here.
    const SQLRETURN r =
        m_connection->bounded(m_connection->queryTimeout(), [handle = m_handle] { return SQLFetch(handle); });
    if (r == SQL_NO_DATA)
        return false;
    if (!SQL_SUCCEEDED(r))
        fail("The next row of the result could not be read");
    return true;
}

QVariant OdbcStatement::text(int column)
{
    if (column < 0 || std::size_t(column) >= m_row.size())
        throw DbFailure("Column " + std::to_string(column + 1) + " is not in the result");
    std::optional<QVariant> &value = m_row[std::size_t(column)];
    if (!value)
        value = readText(column);
    return *value;
}

QVariant OdbcStatement::readText(int column)
{
    const SQLUSMALLINT number = SQLUSMALLINT(column + 1);
    bool isNull = false;
    bool read = false;
    QString text;
    if (m_readUtf8) {
        std::string bytes;
        read = readInParts(m_handle, number, SQL_C_CHAR, bytes, isNull);
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        // Bytes that are no text would read as something else than what is stored.
        if (read && utf8.hasError())
            throw DbFailure("The value in column " +
                            (std::size_t(column) < m_columns.size()
                                 ? FromQString(m_columns[std::size_t(column)])
                                 : std::to_string(column + 1)) +
                            " of the result is not text in the database's encoding");
    } else {
        std::u16string units;
        read = readInParts(m_handle, number, SQL_C_WCHAR, units, isNull);
        text = QString::fromUtf16(units.data(), qsizetype(units.size()));
    }
    if (!read)
        fail("Cannot read column " + std::to_string(column + 1) + " of the result");
    return isNull ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

long OdbcStatement::rowsAffected() const
{
    SQLLEN rows = -1;
    if (!m_handle || !SQL_SUCCEEDED(SQLRowCount(m_handle, &rows)))
        return -1;
    return rows;
}
