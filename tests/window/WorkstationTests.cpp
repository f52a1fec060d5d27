// The workstation's groups (the bus ports, the language) as the start fills them from the settings
// and the bus-port check reads them. The tests keep the names of the start's tests they came from.

#include "StartUpFixture.h"

#include <QRadioButton>

namespace {

// Nothing else has asked for the bus boxes: CommConflict reads them as the start set them, and
// after sign-in that leaves the operator where they were, with nothing more to see or reach.
TEST_F(StartUp, busPortCheckBuildsTheBoxesItReads)
{
    folder.write("Arvola.ini", "[Comm Setting]\r\nCommPortList=2134\r\n");
    start();
    signInKestrin();
    QWidget *const focus = focused();
    ASSERT_NE(focus, nullptr);
    const QList<QWidget *> before = window->findChildren<QWidget *>();
    EXPECT_FALSE(window->CommConflict());
    EXPECT_EQ(window->FCommPortList(), "2134");
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(focused(), focus);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!before.contains(widget)) {
            EXPECT_FALSE(ReallyVisible(widget)) << widget->objectName().toStdString();
        }
    }
    QStringList reached;
    for (int i = 0; i < 4; ++i) {
        reached << focused()->objectName();
        keyToFocus(Qt::Key_Tab);
    }
    EXPECT_EQ(reached, (QStringList{"KS_CB11", "KS_Set11", "KS_CB11", "KS_Set11"}));
}

TEST_F(StartUp, busPortsAreCheckedForConflictsAndSaved)
{
    folder.write("Arvola.ini", "[Comm Setting]\r\nCommPortList=1234\r\n[Options]\r\nInternational=1\r\n");
    start();
    const auto choose = [this](const std::vector<const char *> &ports) {
        const char *buses[] = {"CommB1_CB", "CommB2_CB", "CommB3_CB", "CommB4_CB"};
        for (std::size_t k = 0; k < 4; ++k)
            control<QComboBox>(buses[k])->setEditText(QString::fromLatin1(ports[k]));
    };

    choose({"COM2", "COM1", "COM3", "COM4"});
    EXPECT_FALSE(window->CommConflict());
    EXPECT_EQ(window->FCommPortList(), "2134");
    window->SaveIni();
    EXPECT_EQ(folder.read("Arvola.ini"),
              "[Comm Setting]\r\nCommPortList=2134\r\nCommPort=2\r\n[Options]\r\nInternational=1\r\n");
    EXPECT_TRUE(boxes.texts.isEmpty());

    const std::vector<std::vector<const char *>> conflicts = {
        {"COM1", "COM5", "COM1", "COM4"}, {"COM8", "COM6", "COM7", "COM8"}, {"COM1", "", "COM3", "COM4"}};
    for (const auto &ports : conflicts) {
        boxes.clear();
        choose(ports);
        EXPECT_TRUE(window->CommConflict())
            << ports[0] << " " << ports[1] << " " << ports[2] << " " << ports[3];
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Same comm port is assigned to more than 1 bus.")});
        EXPECT_EQ(window->FCommPortList(), "2134") << "a conflict keeps the list";
    }
}

// A file that cannot be written is kept whole, and the default error report says so once; the
// settings read stay as they were, for a save that can then succeed.
TEST_F(StartUp, busPortsSavedToAnUnwritableFileAreReportedOnceAndTheFileKept)
{
    const std::string before = "[Comm Setting]\r\nCommPortList=1234\r\n";
    folder.write("Arvola.ini", before);
    start();
    control<QComboBox>("CommB1_CB")->setEditText(QStringLiteral("COM5"));
    ASSERT_FALSE(window->CommConflict());
    {
        ReadOnlyGuard readOnly(folder.path("Arvola.ini"));
        window->SaveIni();
        EXPECT_EQ(boxes.texts, QStringList{ToQString("Unable to write to " + folder.path("Arvola.ini"))});
        EXPECT_EQ(folder.read("Arvola.ini"), before);
    }
    EXPECT_EQ(window->FCommPortList(), "5234");
    boxes.clear();
    window->SaveIni();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(folder.read("Arvola.ini"),
              "[Comm Setting]\r\nCommPortList=5234\r\nCommPort=5\r\n[Options]\r\nInternational=0\r\n");
}

TEST_F(StartUp, aLanguageFlagThatIsAWordReadsAsOff)
{
    folder.write("Arvola.ini", "[Options]\r\nInternational=yes\r\n");
    start();
    EXPECT_FALSE(window->International());
    EXPECT_TRUE(control<QRadioButton>("RadioButton1")->isChecked());
}

struct BusCase
{
    const char *name;
    std::string list;
    std::vector<const char *> texts;
    std::string failure; // "" when the start logs nothing more
    friend void PrintTo(const BusCase &c, std::ostream *os) { *os << c.name; }
};

class StartUpBuses : public StartUp, public ::testing::WithParamInterface<BusCase>
{
};

TEST_P(StartUpBuses, selectTheListedPorts)
{
    const BusCase c = GetParam();
    folder.write("Arvola.ini", "[Comm Setting]\r\nCommPortList=" + c.list + "\r\n");
    start();
    const QComboBox *buses[] = {control<QComboBox>("CommB1_CB"), control<QComboBox>("CommB2_CB"),
                                control<QComboBox>("CommB3_CB"), control<QComboBox>("CommB4_CB")};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(buses[k]->currentText(), QString::fromLatin1(c.texts[std::size_t(k)])) << "bus " << k + 1;
    std::vector<std::string> expected{"--- Started 1.0.0.9"};
    if (!c.failure.empty())
        expected.push_back("FCr" + c.failure);
    EXPECT_EQ(folder.logMessages(), expected);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpBuses,
    ::testing::Values(
        BusCase{"swapped", "2134", {"COM2", "COM1", "COM3", "COM4"}, ""},
        BusCase{"highPorts", "8765", {"COM8", "COM7", "COM6", "COM5"}, ""},
        BusCase{"nineIsEmpty", "9123", {"", "COM1", "COM2", "COM3"}, ""},
        BusCase{"zeroKeepsText", "0000", {"COM1", "COM2", "COM3", "COM4"}, ""},
        BusCase{"extraIgnored", "43215678", {"COM4", "COM3", "COM2", "COM1"}, ""},
        BusCase{"letterThird", "21x4", {"COM2", "COM1", "COM3", "COM4"}, "'x' is not a valid integer value"},
        BusCase{"short", "31", {"COM3", "COM1", "COM3", "COM4"}, "'' is not a valid integer value"},
        BusCase{"empty", "", {"COM1", "COM2", "COM3", "COM4"}, "'' is not a valid integer value"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
