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
    std::string userName;
    std::string password;
    ReadCredentialFile(userName, password, ProgramFile("Kestrin.tab"));
    if (userName != "NULL") {
        connection.params().push_back("User Name=" + userName);
        connection.params().push_back(password != "NULL" ? "Password=" + password : "Password=");
    }
}

void OpenEditionDatabase(Connection &connection, const std::string &edition)
{
    SetUpEditionConnection(connection, edition);
    CheckDataSource(connection.aliasName());
    connection.open();
}
