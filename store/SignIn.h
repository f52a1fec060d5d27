#pragma once

#include <string>

class StatementRunner;

enum class SignInVerdict { SignedIn, Refused };

// Who may open the settings: an operator of sysopr whose userid is the typed ID, or the typed ID
// upper-cased, and whose password matches the typed one ignoring the case of ASCII letters. The
// Kestrin edition ("KST") stores the password in the digit-triplet form; the Arvola edition as
// it is. When two rows match, the first the database returns decides. A database failure is
// shown by the runner and refuses; so does a stored password that cannot be read or converted to
// the code page. A result without a Password column throws Failure.
SignInVerdict SignInOperator(StatementRunner &runner, const std::string &edition, const std::string &userId,
                             const std::string &password);
