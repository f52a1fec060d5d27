#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

class QSqlDatabase;

// A statement on the ODBC connection under a Qt connection, run through the ODBC calls
// themselves. Each run sends the text and its values at once (SQLExecDirect), one exchange with a
// server: a prepared statement costs PostgreSQL's driver three (parse, describe, execute), and
// Qt's description of each result column a catalog query besides.
//
// Values are bound with their exact length: Qt's own binding of a text passes its terminating NUL
// as part of the value, and a driver that takes the length at its word (MariaDB's) stores it.
// Texts go as UTF-16, or as UTF-8 to and from MariaDB's driver, which miscounts some UTF-16 values.
class OdbcStatement
{
public:
    // Throws DbFailure when the connection is not open.
    explicit OdbcStatement(const QSqlDatabase &database);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Runs sql with values bound to its "?" placeholders, in order, ending any earlier result.
    // Throws DbFailure with the engine's text; a missing table is phrased "Invalid object name
    // '<name>'. " in front of it, on every engine.
    void execute(const std::string &sql, const std::vector<std::string> &values);

    // The column names of the result; none for a statement without one.
    const std::vector<QString> &columns() const { return m_columns; }
    // Moves to the next row; false when there is none. Throws DbFailure when the fetch fails.
    bool fetch();
    // A column of the current row: a null QString for NULL. A driver hands out each value once;
    // it is kept for the row. Throws DbFailure when it cannot be read.
    QVariant text(int column);
    // Rows the last statement changed (or matched, as the engine counts them); -1 when unknown.
    long rowsAffected() const;

    // Forgets the handle without freeing it: closing the connection under it freed it already.
    void abandon() { m_handle = nullptr; }

private:
    QVariant readText(int column);
    [[noreturn]] void fail(const std::string &what);

    void *m_handle = nullptr;
    bool m_utf8 = false;
    std::vector<std::u16string> m_texts;
    std::vector<std::string> m_utf8Texts;
    std::vector<long> m_lengths;
    std::vector<QString> m_columns;
    std::vector<std::optional<QVariant>> m_row;
};
