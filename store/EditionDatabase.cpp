#include "EditionDatabase.h"

#include "DataSourceCheck.h"
#include "Database.h"
#include "ProgramDir.h"
#include "Records.h"

void SetUpEditionConnection(Connection &connection, const std::string &edition)
{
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
        connection.params().push_back(login.password != "NULL" ? "Password=" + login.password : "Password=");
    }
}

void OpenEditionDatabase(Connection &connection, const std::string &edition)
{
    SetUpEditionConnection(connection, edition);
    CheckDataSource(connection.aliasName());
    connection.open();
}
