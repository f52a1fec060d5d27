#include "Database.h"

#include "ConnectionString.h"
#include "Failure.h"
#include "Text.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <cstring>

namespace {

const char *const UserNameParam = "User Name=";
const char *const PasswordParam = "Password=";

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string hideSecret(std::string message, const std::string &secret)
{
    if (secret.empty())
        return message;
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at))
        message.replace(at, secret.size(), "***");
    return message;
}

} // namespace

const Statement CreateCardsExt{
    "Create Table CardsExt (Staff_Number Char(12), "
    "UF1 Char(40), UF2 Char(40), UF3 Char(40), UF4 Char(40), UF5 Char(40), UF6 Char(40), "
    "UF7 Char(40), UF8 Char(40), UF9 Char(40), UF10 Char(40), UF11 Char(40), UF12 Char(40), "
    "UF13 Char(80), UF14 Char(80), UF15 Char(80))",
    {}};

const Statement CreateCardExt{
    "Create Table CardExt (Staff_Number Char(12), Cp_card Char(6), CP_Access Char(12), "
    "CP_StartDate Char(8), CP_ExpiryDate Char(8), "
    "Card1 Char(6), Card2 Char(6), Card3 Char(6), Card4 Char(6), Card5 Char(6), "
    "Date1 Char(8), Date2 Char(8), Date3 Char(8), Date4 Char(8), Date5 Char(8), "
    "Rem1 Char(30), Rem2 Char(30), Rem3 Char(30), Rem4 Char(30), Rem5 Char(30), "
    "Spare1 Char(20), Spare2 Char(20), Spare3 Char(20), "
    "Spare4 Char(40), Spare5 Char(40), Spare6 Char(40))",
    {}};

std::string EngineMessage(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    static const QRegularExpression sqliteMissing(QStringLiteral("no such table: ([^\\s(]+)"));
    static const QRegularExpression postgresMissing(QStringLiteral("relation \"([^\"]+)\" does not exist"));
    QRegularExpressionMatch match = sqliteMissing.match(text);
    if (!match.hasMatch())
        match = postgresMissing.match(text);
    if (match.hasMatch())
        text = QStringLiteral("Invalid object name '%1'. %2").arg(match.captured(1), text);
    return FromQString(text);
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
        if (prepared == m_prepared.end()) {
            QSqlQuery query(m_connection.database());
            query.setForwardOnly(true);
            if (!query.prepare(ToQString(statement.sql)))
                throw DbFailure(EngineMessage(query.lastError()));
            prepared = m_prepared.emplace(statement.sql, std::move(query)).first;
        }
        m_current = &prepared->second;
        for (std::size_t i = 0; i < statement.values.size(); ++i)
            m_current->bindValue(int(i), ToQString(statement.values[i]));
        if (!m_current->exec()) {
            const std::string message = EngineMessage(m_current->lastError());
            // Prepared again next time: the failure may have been the table the text names.
            m_current = nullptr;
            m_prepared.erase(prepared);
            throw DbFailure(message);
        }
        if (mode == QueryMode::Query)
            return m_current->next();
        return true;
    } catch (const DbFailure &failure) {
        handleFailure(failure.what());
        return false;
    }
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
    return m_current && m_current->next();
}

int StatementRunner::rowsAffected() const
{
    return m_current ? m_current->numRowsAffected() : -1;
}

std::string StatementRunner::fieldText(const std::string &column) const
{
    if (!m_current)
        throw Failure("Field '" + column + "' not found");
    const QSqlRecord record = m_current->record();
    const QString name = ToQString(column);
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return FromQString(m_current->value(i).toString());
    }
    throw Failure("Field '" + column + "' not found");
}
