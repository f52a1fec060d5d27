/*
 * Tells a refused database login apart from other engine failures by looking for fixed phrases in
 * the engine's text, and builds the hint that names the credential file and the provisioning
 * command that renews the login.
 */
#include "LoginRefusal.h"

#include <array>

bool IsRefusedLogin(const std::string &engineText)
{
    // PostgreSQL (a wrong password, or none where one is wanted), MariaDB, SQL Server.
    static const std::array<const char *, 4> refusals = {"password authentication failed",
                                                         "fe_sendauth: no password supplied",
                                                         "Access denied for user", "Login failed for user"};
    for (const char *refusal : refusals) {
        // A case-sensitive substring anywhere in the text is enough; a match of any one phrase
        // counts as a refusal.
        if (engineText.find(refusal) != std::string::npos)
            return true;
    }
    return false;
}

std::string RenewLoginHint(const std::string &credentialFile, const std::string &programDir,
                           const std::string &dsn)
{
    return "the database login comes from " + credentialFile + "; renew it with arvset-provision --dir " +
           programDir + " --dsn " + dsn + " --db-user NAME (no --operator needed)";
}
