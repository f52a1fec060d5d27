#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Connection;

// The texts of the diagnostic records the driver left on an ODBC handle (SQL_HANDLE_ENV, _DBC or
// _STMT) after its last call, each once; what when it left none.
std::string OdbcFailureText(short handleType, void *handle, const std::string &what);

// A statement on an open connection, run through the ODBC calls. Each run sends the text and its
// values at once (SQLExecDirect), one exchange with a server: a prepared statement costs
// PostgreSQL's driver three (parse, describe, execute).
//
// Values are bound with their exact length, as a driver that takes the length at its word
// (MariaDB's) stores whatever the length covers. Texts go as UTF-16, or as UTF-8 to and from
// MariaDB's driver, which miscounts some UTF-16 values; they come back as UTF-8 from SQLite's
// driver too, which would drop the bytes that are not UTF-8.
class OdbcStatement
{
public:
    // A statement on connection; throws DbFailure when it is not open. Closing the connection
    // frees the statement's handle: from then on it runs nothing (isOpen() is false).
    explicit OdbcStatement(Connection &connection);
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

    // False once the connection it was made on closed.
    bool isOpen() const { return m_handle != nullptr; }

private:
    friend class Connection;
    // Frees the handle; the connection does this before it disconnects.
    void release();
    // The values bound for the last statement, handed over with the handle when the connection
    // gives up on a call that may still read them.
    std::shared_ptr<void> giveUpValues();
    QVariant readText(int column);
    void describe();
    [[noreturn]] void fail(const std::string &what);

    Connection *m_connection; // null once the connection went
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
