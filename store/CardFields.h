#pragma once

#include "Outcome.h"

#include <QString>
#include <array>

class StatementRunner;

// The captions of the four user-defined card fields (option keys "-", "Cards"), and the table
// that holds their values, CardsExt, which the runner creates when it is missing.
//
// Enabled: "CardUserFields" becomes "4" and the captions are stored in order; otherwise it becomes
// "0" and the stored captions stay. A caption the code page cannot hold is refused before
// anything reaches the database; the database's failures come back in order, to show, and one that
// is not the database's as the reason after them. The first select (a failure of the program there
// goes to the caller's error report) lies outside that.
Outcome StoreCardFields(StatementRunner &runner, bool enabled, const std::array<QString, 4> &captions);
