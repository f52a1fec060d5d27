#pragma once

#include <QString>
#include <stdexcept>
#include <string>

// A failure of an ODBC call, of one of the kinds its callers treat differently. The kind is decided
// in one place (OdbcError::fromDiagnostics), from the SQLSTATE and the engine's native code.
class OdbcError : public std::runtime_error
{
public:
    enum class Kind {
        MissingTable,   // the statement names a table the database does not have
        WriteConflict,  // lost to another writer of the same rows; running it again may succeed
        NoAnswer,       // the database did not answer within the bound; the session was given up
        ConnectionLost, // the link to the server is gone
        Busy,           // a call was made while another one still waited; nothing was run
        Other,
    };

    // text: the engine's own (password masked), or the session's when the engine gave none.
    OdbcError(Kind kind, const QString &text, QString sqlState = QString(), QString missingTable = QString());

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    const QString &sqlState() const { return m_sqlState; }
    // The name the engine gave the missing table (without database or schema); empty otherwise.
    const QString &missingTable() const { return m_missingTable; }

    struct Diagnostic
    {
        QString sqlState;
        int native = 0;
        QString text;
    };
    // The failure the diagnostic records of a call tell, fallback when they tell nothing; the text
    // is the engine's own, and a missing table's bare name is given by missingTable().
    // connectionDead: the driver's dead-connection attribute read true after the call; a failure
    // it tells no kind of is then a lost connection.
    static OdbcError fromDiagnostics(const std::vector<Diagnostic> &records, const QString &fallback,
                                     bool connectionDead = false);

private:
    Kind m_kind;
    QString m_text;
    QString m_sqlState;
    QString m_missingTable;
};
