#include "SignIn.h"

#include "Database.h"
#include "OperatorPassword.h"
#include "Text.h"

SignInVerdict SignInOperator(StatementRunner &runner, const std::string &edition, const std::string &userId,
                             const std::string &password)
{
    if (!runner.RunSQL(
            {"select * from sysopr where userid = ? or userid = ?", {userId, UpperCaseAscii(userId)}},
            QueryMode::Query))
        return SignInVerdict::Refused;
    std::string stored = runner.fieldText("Password");
    if (edition == "KST") {
        std::string decoded;
        // A stored password that cannot be decoded matches nothing, not even an empty one.
        if (!DecID(stored, decoded))
            return SignInVerdict::Refused;
        stored = decoded;
    }
    return UpperCaseAscii(password) == UpperCaseAscii(stored) ? SignInVerdict::SignedIn
                                                              : SignInVerdict::Refused;
}
