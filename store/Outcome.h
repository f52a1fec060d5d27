#pragma once

#include <string>
#include <utility>

// What an action of the settings came to. The page confirms only what was stored; a database
// failure has been shown by the statement runner when it happened, so it comes back without a
// reason of its own.
struct Outcome
{
    enum class Kind { Stored, Refused, Failed };

    // Nothing was changed, for the reason given.
    static Outcome refused(std::string reason) { return {Kind::Refused, std::move(reason)}; }
    // Not everything was stored; reason is empty when the failure has been shown already.
    static Outcome failed(std::string reason = std::string()) { return {Kind::Failed, std::move(reason)}; }
    static Outcome stored() { return {Kind::Stored, std::string()}; }

    bool isStored() const { return kind == Kind::Stored; }

    Kind kind;
    std::string reason;
};
