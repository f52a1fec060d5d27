#include "OdbcError.h"

#include <QRegularExpression>
#include <QStringList>
#include <utility>

namespace {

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
QString joinedTexts(const std::vector<OdbcError::Diagnostic> &records)
{
    QString text;
    for (const OdbcError::Diagnostic &record : records) {
        const QString part = record.text.trimmed();
        if (part.isEmpty() || text.endsWith(part))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += part;
    }
    return text;
}

// SQLite's driver reports every failure as the general HY000 (S1000 in ODBC 2): there the wording
// is all there is.
bool isGeneral(const QString &state)
{
    return state == QLatin1String("HY000") || state == QLatin1String("S1000");
}

OdbcError::Kind kindOf(const OdbcError::Diagnostic &record)
{
    using Kind = OdbcError::Kind;
    const QString &state = record.sqlState;
    // The driver manager gives the states of the ODBC version asked for (S0002 is 42S02 in ODBC
    // 2); PostgreSQL's driver passes the server's own 42P01 through.
    if (state == QLatin1String("42S02") || state == QLatin1String("S0002") ||
        state == QLatin1String("42P01") ||
        (isGeneral(state) && record.text.contains(QLatin1String("no such table: "))))
        return Kind::MissingTable;
    // PostgreSQL's serialization failure and deadlock (40001, 40P01), InnoDB's deadlock (1213) and
    // lock wait (1205), SQLite's busy or locked file.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") || record.native == 1213 ||
        record.native == 1205 ||
        (isGeneral(state) && (record.text.contains(QLatin1String("database is locked")) ||
                              record.text.contains(QLatin1String("database table is locked")))))
        return Kind::WriteConflict;
    // The driver's own timeout, and the server's end of a statement at the bound the session gave
    // it (PostgreSQL's 57014; nothing else cancels the program's statements).
    if (state == QLatin1String("HYT00") || state == QLatin1String("HYT01") ||
        state == QLatin1String("S1T00") || state == QLatin1String("57014"))
        return Kind::NoAnswer;
    // Class 08 is the connection's; PostgreSQL ends a session with 57P01 when its server shuts
    // down (a restart, a failover), 57P02 when another session crashed it, 57P03 while it cannot
    // take connections yet; MariaDB's client says "gone away" (2006) or "lost" (2013).
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
        state == QLatin1String("57P02") || state == QLatin1String("57P03") || record.native == 2006 ||
        record.native == 2013)
        return Kind::ConnectionLost;
    return Kind::Other;
}

} // namespace

OdbcError::OdbcError(Kind kind, const QString &text, QString sqlState, QString missingTable)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text), m_sqlState(std::move(sqlState)),
      m_missingTable(std::move(missingTable))
{
}

OdbcError OdbcError::fromDiagnostics(const std::vector<Diagnostic> &records, const QString &fallback,
                                     bool connectionDead)
{
    const Kind otherwise = connectionDead ? Kind::ConnectionLost : Kind::Other;
    const QString text = joinedTexts(records);
    if (text.isEmpty())
        return OdbcError(otherwise, fallback);
    for (const Diagnostic &record : records) {
        const Kind kind = kindOf(record);
        if (kind == Kind::MissingTable) {
            return OdbcError(kind, text, record.sqlState, missingTableName(record.text));
        }
        if (kind != Kind::Other)
            return OdbcError(kind, text, record.sqlState);
    }
    return OdbcError(otherwise, text, records.front().sqlState);
}
