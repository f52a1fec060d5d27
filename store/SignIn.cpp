#include "SignIn.h"

#include "Database.h"
#include "OperatorPassword.h"
#include "Text.h"

namespace {

SignInVerdict Verdict(RunResult &found, const std::string &edition, const std::string &password)
{
    if (!found.hasRows())
        return SignInVerdict::Refused;
    // A stored password that cannot be read, or not in the code page, matches nothing: read as
    // the empty text (or as "?" for each character), it would match what nobody should type.
    const std::optional<std::string> read = found.exactText(0, "Password");
    if (!found.hasColumn("Password"))
        return SignInVerdict::Unjudged;
    if (!read)
        return SignInVerdict::Refused;
    std::string stored = *read;
    if (edition == "KST") {
        // A stored password that cannot be decoded matches nothing, not even an empty one.
        const std::optional<std::string> decoded = DecID(stored);
        if (!decoded)
            return SignInVerdict::Refused;
        stored = *decoded;
    }
    return UpperCaseAscii(password) == UpperCaseAscii(stored) ? SignInVerdict::SignedIn
                                                              : SignInVerdict::Refused;
}

} // namespace

SignInOutcome SignInOperator(StatementRunner &runner, const std::string &edition, const std::string &userId,
                             const std::string &password)
{
    RunResult found = runner.RunSQL(
        {"select * from sysopr where userid = ? or userid = ?", {userId, UpperCaseAscii(userId)}},
        QueryMode::Query);
    const SignInVerdict verdict = Verdict(found, edition, password);
    return {verdict, std::move(found.failures)};
}
