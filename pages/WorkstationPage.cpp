/*
 * Builds the workstation's four setting groups on first need and carries the settings read at
 * start into them. showLanguage and showBusPorts may come before or after build(): each stores its
 * value and applies it at once only if the groups exist, and build() applies whatever was stored.
 * busPortList builds the groups if needed, then reads the four bus boxes.
 */
#include "WorkstationPage.h"

#include "Controls.h"
#include "Text.h"
#include "Workstation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <array>

namespace {

// Every group goes on the window (m_parent), not on a page, so build() restacks it under the pages
// afterwards.
QGroupBox *group(QWidget *parent, const char *name, int left, int top, int width, int height,
                 const char *title)
{
    auto *widget = new QGroupBox(parent);
    SetUpGroup(widget, name, left, top, width, height, title);
    return widget;
}

// Ten items: indexes 0 to 7 are COM1 to COM8, and 8 and 9 are empty. No item is selected and the
// edit text is "COM<bus>", so bus 3 shows "COM3" until a stored index is applied.
QComboBox *busCombo(QWidget *parent, const char *name, int top, int bus)
{
    auto *widget = PlaceControl<QComboBox>(parent, name, 80, top, 70, 21);
    MakeEditable(widget);
    widget->setProperty("tag", bus);
    for (int port = 1; port <= 8; ++port)
        widget->addItem(QStringLiteral("COM%1").arg(port));
    widget->addItem(QString());
    widget->addItem(QString());
    widget->setCurrentIndex(-1);
    widget->setEditText(QStringLiteral("COM%1").arg(bus));
    return widget;
}

} // namespace

WorkstationPage::WorkstationPage(QWidget *parent, QWidget *firstPage, PageMessages messages)
    : m_parent(parent), m_firstPage(firstPage), m_messages(std::move(messages))
{
}

void WorkstationPage::showLanguage(bool international)
{
    // Kept for build() to apply later, and applied now too when the groups already exist.
    m_international = international;
    if (isBuilt())
        showLanguageButton();
}

std::optional<std::string> WorkstationPage::showBusPorts(const std::string &portList)
{
    // Converted now rather than when the boxes are built: a list that does not convert fails the
    // start that read it, as any other failure of it does.
    m_busItemIndexes.clear();
    // Runs on every return, the failing one included, so the buses whose digits converted show
    // their items even when the list stops early.
    const auto shown = qScopeGuard([this] {
        if (isBuilt())
            showBusItems();
    });
    for (std::size_t k = 0; k < 4; ++k) {
        // For "31" the indexes become 2 and 0 (COM3, COM1), then the third digit, empty, fails to
        // convert and ends the loop.
        const std::string digit = k < portList.size() ? portList.substr(k, 1) : std::string();
        const std::optional<std::int32_t> port = TryStrToInt(digit);
        if (!port)
            return NotAnInteger(digit);
        // Digit 1 selects item 0, "COM1"; a digit 9 gives index 8, an empty item.
        m_busItemIndexes.push_back(*port - 1);
    }
    return std::nullopt;
}

void WorkstationPage::build()
{
    // buildBusPorts sets GroupBox1 first, so a second call never makes a second set of groups.
    if (isBuilt())
        return;
    buildBusPorts();
    buildLanguage();
    buildSystemOptions();
    buildSkin();
    // Made after the pages, the groups would lie above them; the layout has them below. In the
    // focus chain, a ring, their controls come after the sign-in fields and so before the pages,
    // as in the layout.
    for (QGroupBox *built : {GroupBox1, GroupBox2, GroupBox3, GroupBox4})
        built->stackUnder(m_firstPage);
    // Applied only now that the controls exist: settings given before the build are shown here.
    showLanguageButton();
    showBusItems();
}

void WorkstationPage::showLanguageButton()
{
    if (m_international)
        RadioButton1->setChecked(!*m_international);
}

void WorkstationPage::showBusItems()
{
    QComboBox *const buses[] = {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB};
    // After a list that failed at digit k, only the buses before k are set; the others keep their
    // layout texts.
    for (std::size_t k = 0; k < m_busItemIndexes.size() && k < 4; ++k)
        SetItemIndex(buses[k], m_busItemIndexes[k]);
}

std::optional<std::string> WorkstationPage::busPortList()
{
    // The boxes must exist to be read, so asking for the list builds the groups even when no
    // sign-in has shown them.
    build();
    std::array<std::string, 4> ports;
    const QComboBox *const buses[] = {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB};
    for (std::size_t k = 0; k < ports.size(); ++k)
        ports[k] = FromQString(buses[k]->currentText());
    std::optional<std::string> list = BusPortList(ports);
    // The conflict is shown here, so callers only stop on an empty result.
    if (!list)
        m_messages.show(BusPortConflict);
    return list;
}

void WorkstationPage::buildBusPorts()
{
    GroupBox1 = group(m_parent, "GroupBox1", 16, 16, 233, 273, "[ Communication ] ");
    Label1 = MakeLabel(GroupBox1, "Label1", 24, 40, 38, 13, "BUS #1");
    Label2 = MakeLabel(GroupBox1, "Label2", 24, 64, 38, 13, "BUS #2");
    Label3 = MakeLabel(GroupBox1, "Label3", 24, 88, 38, 13, "BUS #3");
    Label4 = MakeLabel(GroupBox1, "Label4", 24, 112, 38, 13, "BUS #4");
    Label5 = MakeLabel(GroupBox1, "Label5", 16, 162, 120, 13, "Comm. Time Out (x10 ms)");
    Bevel1 = PlaceControl<QFrame>(GroupBox1, "Bevel1", 24, 144, 121, 4);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label6 = MakeLabel(GroupBox1, "Label6", 16, 192, 87, 13, "Polling Delay (sec)");
    CommB1_CB = busCombo(GroupBox1, "CommB1_CB", 40, 1);
    CommB2_CB = busCombo(GroupBox1, "CommB2_CB", 64, 2);
    CommB3_CB = busCombo(GroupBox1, "CommB3_CB", 88, 3);
    CommB4_CB = busCombo(GroupBox1, "CommB4_CB", 112, 4);
    Edit1 = MakeEdit(GroupBox1, "Edit1", 160, 160, 49, 21, "200");
    Edit2 = MakeEdit(GroupBox1, "Edit2", 160, 192, 49, 21, "0");
}

void WorkstationPage::buildLanguage()
{
    GroupBox2 = group(m_parent, "GroupBox2", 256, 16, 145, 177, " [ Language ] ");
    RadioButton1 = MakeRadio(GroupBox2, "RadioButton1", 16, 24, 113, 17, "English");
    RadioButton2 = MakeRadio(GroupBox2, "RadioButton2", 16, 48, 113, 17, "Chinese (BIG5)");
    RadioButton3 = MakeRadio(GroupBox2, "RadioButton3", 16, 72, 113, 17, "Chinese (GB)");
    RadioButton4 = MakeRadio(GroupBox2, "RadioButton4", 16, 96, 81, 17, "Malay");
    RadioButton5 = MakeRadio(GroupBox2, "RadioButton5", 16, 120, 81, 17, "Thai");
    RadioButton6 = MakeRadio(GroupBox2, "RadioButton6", 16, 144, 81, 17, "Arabic");
}

void WorkstationPage::buildSystemOptions()
{
    GroupBox3 = group(m_parent, "GroupBox3", 408, 16, 265, 273, " [ System ] ");
    CheckBox1 = MakeCheckBox(GroupBox3, "CheckBox1", 16, 24, 209, 17, "Enforce Starting / Expiry Date");
    CheckBox2 =
        MakeCheckBox(GroupBox3, "CheckBox2", 16, 48, 233, 17, "Automatic Daily Date/Time Synchronization");
    CheckBox4 = MakeCheckBox(GroupBox3, "CheckBox4", 16, 72, 217, 17, "Automatic Reindex Upon Start Up");
    CheckBox5 = MakeCheckBox(GroupBox3, "CheckBox5", 16, 96, 137, 17, "On Line Scanning");
    CheckBox6 = MakeCheckBox(GroupBox3, "CheckBox6", 16, 120, 177, 17, "Enable Temporary Cards");
    CheckBox7 = MakeCheckBox(GroupBox3, "CheckBox7", 16, 144, 161, 17, "Controller Status Query");
}

void WorkstationPage::buildSkin()
{
    GroupBox4 = group(m_parent, "GroupBox4", 256, 200, 145, 89, "[ Skin ] ");
    CheckBox3 = MakeCheckBox(GroupBox4, "CheckBox3", 16, 18, 97, 17, "Enable");
    Label7 = MakeLabel(GroupBox4, "Label7", 16, 42, 66, 13, "Use Skin No.:");
    ComboBox1 = PlaceControl<QComboBox>(GroupBox4, "ComboBox1", 88, 40, 49, 21);
    MakeEditable(ComboBox1);
    // Skins 1 to 9 at indexes 0 to 8; as with the bus boxes, none is selected and the text "1" is
    // shown.
    for (int skin = 1; skin <= 9; ++skin)
        ComboBox1->addItem(QString::number(skin));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("1"));
}
