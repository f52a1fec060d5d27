/*
 * Reads and writes the per-installation options kept under user "-". One switch table drives both
 * the batched read at start and the single-switch stores. ReadSiteOptions gathers the keys of the
 * switches that load, plus the web e-mail and interval keys, into one DBIni_ReadAll call. It then
 * turns each stored value into a flag by box name, and a key without a row takes its default. Each
 * write goes through DBIni_Write one key at a time; the interval is checked before any statement
 * runs.
 */
#include "SiteOptions.h"

#include "CardTables.h"
#include "Database.h"
#include "OptionTable.h"
#include "Text.h"

const std::string WebEmailAddress = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

const char *const IntervalNotANumber = "Enter value: 5..99999";
const char *const IntervalTooShort = "Minimum value: 5 seconds";

const std::vector<SiteSwitch> &SiteSwitches()
{
    // Built once on the first call; its order is the order of the keys in the read.
    static const std::vector<SiteSwitch> table = {
        {"KS_CB1", "Options", "HolidaySet", SwitchLoad::AtStart, false},
        // Only while its box is visible, which the layout never makes it.
        {"KS_CB3", "Cards", "SecondCard", SwitchLoad::WhileVisible, true},
        {"KS_CB4", "Cards", "AmendStaffNumber", SwitchLoad::AtStart, false},
        {"KS_CB5", "Cards", "HidePin", SwitchLoad::AtStart, false},
        {"KS_CB6", "TX9R", "MasterReader", SwitchLoad::AtStart, false},
        {"KS_CB7", "TX9R", "AllowDelMTemplate", SwitchLoad::AtStart, false},
        {"KS_CB8", "MQX", "MasterReader", SwitchLoad::Never, false},
        {"KS_CB9", "MQX", "AllowDelMTemplate", SwitchLoad::Never, false},
        {"KS_CB10", "Cards", "SCAllowDup", SwitchLoad::AtStart, false},
    };
    return table;
}

SiteOptions ReadSiteOptions(StatementRunner &runner, const std::function<bool(const SiteSwitch &)> &visible)
{
    // Both loops use this one predicate, so the switches filled in are exactly the switches read.
    // A Never switch is neither read nor put in the map, so its box has no entry. visible is asked
    // only for WhileVisible switches.
    const auto loads = [&visible](const SiteSwitch &option) {
        return option.loaded == SwitchLoad::AtStart ||
               (option.loaded == SwitchLoad::WhileVisible && visible(option));
    };
    std::vector<OptionKey> keys;
    for (const SiteSwitch &option : SiteSwitches()) {
        if (loads(option))
            keys.push_back({option.group, option.entry});
    }
    // These two keys are read at every start, whatever the switches.
    keys.push_back({"Email", "URL1"});
    keys.push_back({"Cards", "CardImportInterval"});
    // After a failure every item takes its default.
    const OptionValues stored = DBIni_ReadAll(runner, "-", keys);

    SiteOptions options;
    options.failures = stored.failures;
    for (const SiteSwitch &option : SiteSwitches()) {
        if (loads(option))
            options.switches[option.box] = IsFlagOn(stored.value(option.group, option.entry, "0"));
    }
    // Any non-empty stored address turns the switch on, not only WebEmailAddress.
    options.webEmail = !stored.value("Email", "URL1", "").empty();
    // Kept as the stored text and not checked here.
    options.cardImportInterval = stored.value("Cards", "CardImportInterval", "0");
    return options;
}

Outcome StoreSiteSwitch(StatementRunner &runner, const SiteSwitch &option, bool on)
{
    const StatementRunner::Busy busy(runner);
    Outcome stored = DBIni_Write(runner, "-", option.group, option.entry, on ? "1" : "0");
    if (option.createsCardExt) {
        // Whichever way the switch went; an existing table is refused by the database, and shown.
        // The table is only wanted when the main program uses second cards; the flag stays stored.
        AddFailures(stored.failures, runner.RunSQL(CreateCardExt, QueryMode::Command).failures);
    }
    return stored;
}

Outcome StoreWebEmailSwitch(StatementRunner &runner, bool enabled)
{
    return DBIni_Write(runner, "-", "Email", "URL1", enabled ? WebEmailAddress : std::string());
}

Outcome StoreCardImportInterval(StatementRunner &runner, const std::string &text)
{
    // TryStrToInt also takes leading blanks and hex forms. For example, "$A" gives 10, which
    // passes the check and is stored as "10".
    const auto seconds = TryStrToInt(text);
    if (!seconds)
        return Outcome::refused(IntervalNotANumber);
    if (*seconds < 5)
        return Outcome::refused(IntervalTooShort);
    // Failures the database reports come back inside the Outcome; only an exception thrown on the
    // way becomes the reason.
    try {
        return DBIni_Write(runner, "-", "Cards", "CardImportInterval", std::to_string(*seconds));
    } catch (const std::exception &failure) {
        return Outcome::failedFor(failure.what());
    }
}
