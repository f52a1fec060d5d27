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
    // A stored password that cannot be read, or not in the code page, matches nothing: read as
    // the empty text (or as "?" for each character), it would match what nobody should type.
    const std::optional<std::string> read = runner.fieldValue("Password");
    if (!read)
        return SignInVerdict::Refused;
    std::string stored = *read;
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
