#pragma once

#include <string>
#include <vector>

class StatementRunner;

// Unjudged: the lookup gave no Password column, so there was nothing to compare; that is the
// program's fault, not the operator's, and its failure goes to the default error report instead of
// a refusal.
enum class SignInVerdict { SignedIn, Refused, Unjudged };

// The verdict, and the failures to show before it, in order.
struct SignInOutcome
{
    SignInVerdict verdict;
    std::vector<std::string> failures;
};

// Who may open the settings: an operator of sysopr whose userid is the typed ID, or the typed ID
// upper-cased, and whose password matches the typed one ignoring the case of ASCII letters. The
// Kestrin edition ("KST") stores the password in the digit-triplet form; the Arvola edition as
// it is. When two rows match, the first the database returns decides. A database failure refuses,
// and comes back to be shown; so does a stored password that cannot be read (and one that cannot
// be converted to the code page refuses, with nothing to show). A result without a Password column
// is unjudged, its failure "Field 'Password' not found".
SignInOutcome SignInOperator(StatementRunner &runner, const std::string &edition, const std::string &userId,
                             const std::string &password);
