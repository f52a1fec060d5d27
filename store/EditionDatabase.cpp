/*
 * Points a connection at an edition's data source and opens it in two halves, so the caller can go
 * on while the opening runs. EditionOpening's constructor sets the alias and credentials, checks
 * the data source and starts the opening. finish waits for that opening once and gathers the
 * failures. The destructor calls finish, so a started opening is waited for before the object goes
 * away. OpenEditionDatabase does both halves at once.
 */
#include "EditionDatabase.h"

#include "DataSourceCheck.h"
#include "Database.h"
#include "Failure.h"
#include "ProgramDir.h"
#include "Records.h"

void SetUpEditionConnection(Connection &connection, const std::string &edition)
{
    // Cleared first so credentials set for an earlier edition never carry over.
    connection.params().clear();
    if (edition != "KST") {
        connection.setAliasName("Arvola");
        return;
    }
    connection.setAliasName("Kestrin");
    // An unreadable file gives no login, as one whose user name is "NULL".
    const Credentials login = ReadCredentialFile(ProgramFile("Kestrin.tab")).value_or(Credentials{});
    if (login.userName != "NULL") {
        connection.params().push_back("User Name=" + login.userName);
        // A password of "NULL" is sent as an empty one, while a user name of "NULL" sends neither
        // parameter.
        connection.params().push_back(login.password != "NULL" ? "Password=" + login.password : "Password=");
    }
}

EditionOpening::EditionOpening(Connection &connection, const std::string &edition) : m_connection(connection)
{
    SetUpEditionConnection(connection, edition);
    try {
        CheckedDataSource checked = CheckDataSource(connection.aliasName());
        m_dataSourceNote = ShadowedDataSourceNote(connection.aliasName(), checked);
        connection.startOpening();
        // Set only once the opening has started, so finish waits only for an opening that began; a
        // failed check leaves just its failure.
        m_pending = true;
    } catch (const Failure &failure) {
        m_failures.push_back(failure.what());
    }
}

EditionOpening::~EditionOpening()
{
    finish();
}

const std::vector<std::string> &EditionOpening::finish()
{
    if (!m_pending)
        return m_failures;
    // Cleared before waiting, so a second call, or the destructor, returns the gathered failures
    // without waiting again.
    m_pending = false;
    try {
        m_connection.finishOpening();
    } catch (const Failure &failure) {
        m_failures.push_back(failure.what());
    }
    return m_failures;
}

std::vector<std::string> OpenEditionDatabase(Connection &connection, const std::string &edition)
{
    EditionOpening opening(connection, edition);
    return opening.finish();
}
