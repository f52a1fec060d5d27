#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <string>
#include <vector>

class QSqlDatabase;

// The ODBC connection handle under an open Qt connection of the QODBC driver, or null.
void *OdbcConnectionHandle(const QSqlDatabase &database);

// A statement on the ODBC connection under a Qt connection, run through the ODBC calls
// themselves. Each run sends the text and its values at once (SQLExecDirect), one exchange with a
// server: a prepared statement costs PostgreSQL's driver three (parse, describe, execute), and
// Qt's description of each result column a catalog query besides.
//
// Values are bound with their exact length: Qt's own binding of a text passes its terminating NUL
// as part of the value, and a driver that takes the length at its word (MariaDB's) stores it.
// Texts go as UTF-16, or as UTF-8 to and from MariaDB's driver, which miscounts some UTF-16 values;
// they come back as UTF-8 from SQLite's driver too, which would drop the bytes that are not UTF-8.
class OdbcStatement
{
public:
    // A statement on an open ODBC connection handle; throws DbFailure for none (not open).
    explicit OdbcStatement(void *connectionHandle);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Runs sql with values bound to its "?" placeholders, in order, ending any earlier result.
    // Throws DbFailure with the engine's text; a missing table is phrased "Invalid object name
    // '<name>'. " in front of it, on every engine.
    void execute(const std::string &sql, const std::vector<std::string> &values);

    // The column names of the result; none for a statement without one. Described when first
    // asked for: a command has nothing to describe, and its outcome stands whatever a driver
    // would say of that. Throws DbFailure when the result cannot be described.
    const std::vector<QString> &columns();
    // Moves to the next row; false when there is none. Throws DbFailure when the fetch fails.
    bool fetch();
    // A column of the current row: a null QString for NULL. A driver hands out each value once;
    // it is kept for the row. Throws DbFailure when it cannot be read, or is not text in the
    // encoding the driver hands it out in.
    QVariant text(int column);
    // Rows the last statement changed (or matched, as the engine counts them); -1 when unknown.
    long rowsAffected() const;

    // Forgets the handle without freeing it: closing the connection under it freed it already.
    void abandon() { m_handle = nullptr; }

private:
    QVariant readText(int column);
    void describe();
    [[noreturn]] void fail(const std::string &what);

    void *m_handle = nullptr;
    bool m_utf8 = false;     // values are bound as UTF-8
    bool m_readUtf8 = false; // texts are read as UTF-8
    std::vector<std::u16string> m_texts;
    std::vector<std::string> m_utf8Texts;
    std::vector<long> m_lengths;
    bool m_described = false;
    std::vector<QString> m_columns;
    std::vector<std::optional<QVariant>> m_row;
};
