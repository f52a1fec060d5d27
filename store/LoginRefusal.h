#pragma once

#include <string>

// Whether an engine's text from an opening says that the database refused the login, as against
// a server that could not be reached: only then does the credential file deserve the blame.
bool IsRefusedLogin(const std::string &engineText);

// What to do about a refused login that came from the credential file: where it comes from, and
// that the helper renews it alone, without resetting an operator. The folder as the user gives it
// to the helper, without a trailing "/".
std::string RenewLoginHint(const std::string &credentialFile, const std::string &programDir,
                           const std::string &dsn);
