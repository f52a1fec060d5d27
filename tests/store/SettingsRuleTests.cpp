// The settings' rules that decide before anything is stored: no window, no database.

#include "Database.h"
#include "SiteOptions.h"
#include "StoreSupport.h"
#include "Workstation.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// One case for BusPortList: a test name, the four port texts, and the list expected back, which is
// empty when the texts must be refused.
struct BusCase
{
    const char *name;
    std::array<std::string, 4> texts;
    std::optional<std::string> list;
    // Lets googletest print only the case's name, not the whole struct.
    friend void PrintTo(const BusCase &c, std::ostream *os) { *os << c.name; }
};

class BusPorts : public ::testing::TestWithParam<BusCase>
{
};

TEST_P(BusPorts, giveTheListOnlyForFourDifferentPorts)
{
    EXPECT_EQ(BusPortList(GetParam().texts), GetParam().list);
}

// In these cases the list holds the digit of each text in the given order, so COM2, COM1, COM3,
// COM4 gives "2134". No list comes back when a port is used twice, when a text is empty, or when a
// text is too short. The last argument turns each name into its test name, so names must be
// unique.
INSTANTIATE_TEST_SUITE_P(Cases, BusPorts,
                         ::testing::Values(BusCase{"inBusOrder", {"COM2", "COM1", "COM3", "COM4"}, "2134"},
                                           BusCase{"highPorts", {"COM5", "COM6", "COM7", "COM8"}, "5678"},
                                           BusCase{"firstAndLastShare", {"COM8", "COM6", "COM7", "COM8"}, {}},
                                           BusCase{"emptyBus", {"COM1", "", "COM3", "COM4"}, {}},
                                           BusCase{"shortText", {"COM1", "COM2", "CO", "COM4"}, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// One text that StoreCardImportInterval must refuse, and the reason it must give.
struct IntervalCase
{
    const char *name;
    std::string text;
    const char *reason;
    friend void PrintTo(const IntervalCase &c, std::ostream *os) { *os << c.name; }
};

class IntervalRefusal : public ::testing::TestWithParam<IntervalCase>
{
};

// A connection that was never opened: a refusal must come before any statement.
TEST_P(IntervalRefusal, comesBeforeTheDatabase)
{
    Connection connection;
    StatementRunner runner(connection);
    const Outcome outcome = StoreCardImportInterval(runner, GetParam().text);
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused);
    EXPECT_EQ(outcome.reason, GetParam().reason);
    // No statement ran, and the refusal carries no failures.
    EXPECT_EQ(runner.statementCount(), 0);
    EXPECT_TRUE(outcome.failures.empty());
}

// "-7" is read as a number and then refused as too short, not as not-a-number. "12x" is refused
// whole, with no partial value taken from it.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalRefusal,
                         ::testing::Values(IntervalCase{"empty", "", IntervalNotANumber},
                                           IntervalCase{"trailingLetters", "12x", IntervalNotANumber},
                                           IntervalCase{"belowFive", "4", IntervalTooShort},
                                           IntervalCase{"negative", "-7", IntervalTooShort}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
