#pragma once

#include "Outcome.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class StatementRunner;

// The per-installation options of the option table (user "-"): the site switches, the web
// e-mail switch and the card import interval.

// Which start reads a switch: every Kestrin start, only while its box is visible, or none.
enum class SwitchLoad { AtStart, WhileVisible, Never };

struct SiteSwitch
{
    const char *box; // the check box that shows the switch, by its object name
    const char *group;
    const char *entry;
    SwitchLoad loaded;
    bool createsCardExt; // storing the switch also tries to create the CardExt table
};

// Every switch, in the order a Kestrin start reads them.
const std::vector<SiteSwitch> &SiteSwitches();

// The options as a Kestrin start reads them, or their defaults where the read failed.
struct SiteOptions
{
    std::map<std::string, bool> switches; // by box name; only the switches read
    bool webEmail = false;                // an address is stored for the web e-mail service
    std::string cardImportInterval = "0"; // as stored, checked only when it is set
    std::vector<std::string> failures;    // of the read, to show
};

// Reads every option shown at start in one statement; visible tells whether a switch read only
// while its box is visible is read. A failure of the read (of the database, or a result without a
// column the statement names) leaves the defaults and comes back to be shown.
SiteOptions ReadSiteOptions(StatementRunner &runner, const std::function<bool(const SiteSwitch &)> &visible);

// Stores the switch as "1" or "0"; the CardExt creation follows whichever way it went, and its
// failure (an existing table, refused by the database) comes after the write's failures, to show,
// and leaves the switch stored.
Outcome StoreSiteSwitch(StatementRunner &runner, const SiteSwitch &option, bool on);

// The address the main program sends conditional I/O e-mails through while it is stored.
extern const std::string WebEmailAddress;
// Stores the address when enabled, the empty text when not.
Outcome StoreWebEmailSwitch(StatementRunner &runner, bool enabled);

// The two refusals of an interval: the text is not an integer, or it is below 5 seconds.
extern const char *const IntervalNotANumber;
extern const char *const IntervalTooShort;
// Stores the interval in plain decimal; a failure that is not the database's comes back as the
// reason, the database's as the failures to show.
Outcome StoreCardImportInterval(StatementRunner &runner, const std::string &text);
