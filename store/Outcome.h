#pragma once

#include <string>
#include <utility>
#include <vector>

// What an action of the settings came to: whether it was stored, and the failures the operator is
// to see, in order, as the database or the store met them. The page shows the failures, then the
// confirmation only for what was stored.
struct Outcome
{
    enum class Kind { Stored, Refused, Failed };

    // Nothing was changed, for the reason given.
    static Outcome refused(std::string reason) { return {Kind::Refused, std::move(reason), {}}; }
    // Not everything was stored, for the failures to show.
    static Outcome failed(std::vector<std::string> failures)
    {
        return {Kind::Failed, {}, std::move(failures)};
    }
    // Not everything was stored, for a reason of the program's own (the page decides how to say it),
    // after the failures to show.
    static Outcome failedFor(std::string reason, std::vector<std::string> failures = {})
    {
        return {Kind::Failed, std::move(reason), std::move(failures)};
    }
    static Outcome stored() { return {Kind::Stored, {}, {}}; }
    // Stored when nothing failed; failed for the failures otherwise.
    static Outcome of(std::vector<std::string> failures)
    {
        return failures.empty() ? stored() : failed(std::move(failures));
    }

    bool isStored() const { return kind == Kind::Stored; }

    Kind kind;
    std::string reason;
    std::vector<std::string> failures;
};

// The failures of from added after those of to, in order.
inline void AddFailures(std::vector<std::string> &to, const std::vector<std::string> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}
