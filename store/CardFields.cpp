#include "CardFields.h"

#include "Database.h"
#include "OptionTable.h"
#include "Text.h"

#include <string>

Outcome StoreCardFields(StatementRunner &runner, bool enabled, const std::array<QString, 4> &captions)
{
    // A character the workstation's code page cannot hold would be stored as "?": refuse the
    // captions rather than store other ones than typed.
    std::array<std::string, 4> stored;
    if (enabled) {
        for (std::size_t i = 0; i < captions.size(); ++i) {
            std::optional<std::string> exact = FromQStringExactly(captions[i]);
            if (!exact)
                return Outcome::refused(CannotHoldText());
            stored[i] = std::move(*exact);
        }
    }
    const StatementRunner::Busy busy(runner);
    // The result is not used: a missing cardsext is created by the statement runner.
    std::vector<std::string> failures =
        runner.RunSQL({"select * from cardsext", {}}, QueryMode::Query, 1).failures;
    bool failed = !failures.empty();
    try {
        // Every write is tried, whatever the one before it came to.
        const auto write = [&](const char *entry, const std::string &value) {
            const Outcome written = DBIni_Write(runner, "-", "Cards", entry, value);
            AddFailures(failures, written.failures);
            if (!written.isStored())
                failed = true;
        };
        if (enabled) {
            write("CardUserFields", "4");
            write("UserField1", stored[0]);
            write("UserField2", stored[1]);
            write("UserField3", stored[2]);
            write("UserField4", stored[3]);
        } else {
            write("CardUserFields", "0");
        }
    } catch (const std::exception &failure) {
        return Outcome::failedFor(failure.what(), std::move(failures));
    }
    return failed ? Outcome::failed(std::move(failures)) : Outcome::stored();
}
