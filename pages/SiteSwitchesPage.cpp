/*
 * Builds the System group of site switches and stores their changes. Each switch named in
 * SiteSwitches() is found by its object name and stores itself on every toggle. The web e-mail
 * switch and the import interval store only through their Set buttons. LoadDBIni fills the boxes
 * from ReadSiteOptions with signals blocked, so loading writes nothing. reveal() lifts the web
 * e-mail row and shows the group. Every box must exist before the switch loop runs, because box()
 * throws for a name it cannot find.
 */
#include "SiteSwitchesPage.h"

#include "Controls.h"
#include "Log.h"
#include "SiteOptions.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <stdexcept>
#include <string>

SiteSwitchesPage::SiteSwitchesPage(QWidget *parent, StatementRunner &runner, PageMessages messages)
    : QGroupBox(parent), m_runner(runner), m_messages(std::move(messages))
{
    // The group starts hidden; reveal() is what shows it.
    SetUpGroup(this, "Kestrin_Group", 688, 16, 297, 433, "[ System ]");
    KS_CB1 = MakeCheckBox(this, "KS_CB1", 16, 240, 185, 17, "Holiday Set for Different Sites");
    KS_CB2 = MakeCheckBox(this, "KS_CB2", 16, 216, 137, 17, "Extended User Fields ");
    KS_CB3 = MakeCheckBox(this, "KS_CB3", 16, 96, 177, 17, "Second Card (Car Park)");
    KS_CB4 = MakeCheckBox(this, "KS_CB4", 16, 144, 177, 17, "Allow Editing of Staff Number");
    KS_CB5 = MakeCheckBox(this, "KS_CB5", 16, 120, 177, 17, "Hide User PIN");
    KS_CB6 = MakeCheckBox(this, "KS_CB6", 16, 192, 209, 17, "TX9R master unit as Reader only");
    KS_CB7 = MakeCheckBox(this, "KS_CB7", 16, 168, 209, 17, "TX9R allow delete template DB entry");
    KS_CB8 = MakeCheckBox(this, "KS_CB8", 16, 264, 209, 17, "M6 master unit as Reader only");
    KS_CB9 = MakeCheckBox(this, "KS_CB9", 16, 48, 209, 17, "M6 allow delete template DB entry");
    KS_CB10 = MakeCheckBox(this, "KS_CB10", 16, 72, 177, 17, "Second Card - Allow Duplicate");
    Edit6 = MakeEdit(this, "Edit6", 192, 24, 41, 21, "5");
    Button5 = MakeButton(this, "Button5", 240, 24, 33, 20, "Set");
    KS_CB11 = MakeCheckBox(this, "KS_CB11", 16, 288, 209, 17, "Web Based Email for Cond. I/O");
    KS_Set11 = MakeButton(this, "KS_Set11", 248, 288, 33, 20, "Set");
    Label18 = MakeLabel(this, "Label18", 16, 24, 168, 13, "Automatic Card Import Interval (sec)");
    Label18->setBuddy(Edit6);
    // Only the web e-mail switch is ever shown; the other site settings stay out of reach.
    for (QWidget *hidden :
         std::initializer_list<QWidget *>{KS_CB1, KS_CB2, KS_CB3, KS_CB4, KS_CB5, KS_CB6, KS_CB7, KS_CB8,
                                          KS_CB9, KS_CB10, Edit6, Button5, Label18})
        hidden->hide();

    connect(KS_Set11, &QPushButton::clicked, this,
            [this] { GuardedBy(m_messages.error, [this] { KS_Set11Click(); }); });
    // A switch stores itself whenever its state changes, whoever changes it; no confirmation.
    for (const SiteSwitch &option : SiteSwitches()) {
        // A name in the switch table with no box here throws logic_error out of the constructor.
        QCheckBox *switchBox = box(option);
        // toggled also fires when code calls setChecked, which is why loading blocks each box's
        // signals.
        connect(switchBox, &QCheckBox::toggled, this, [this, &option, switchBox] {
            GuardedBy(m_messages.error, [&] {
                // Only failures are shown; a stored switch gives no confirmation.
                m_messages.showFailures(StoreSiteSwitch(m_runner, option, switchBox->isChecked()).failures);
            });
        });
    }
    connect(Button5, &QPushButton::clicked, this,
            [this] { GuardedBy(m_messages.error, [this] { Button5Click(); }); });
}

QCheckBox *SiteSwitchesPage::box(const SiteSwitch &option) const
{
    // The search covers direct children only, which holds because every box is made with this
    // group as its parent.
    QCheckBox *found = findChild<QCheckBox *>(QString::fromLatin1(option.box), Qt::FindDirectChildrenOnly);
    // The switch table names a box this page does not build: a fault of the program, said as one.
    if (!found)
        throw std::logic_error(std::string("the Kestrin group has no check box ") + option.box);
    return found;
}

void SiteSwitchesPage::LoadDBIni()
{
    // The hidden second-card box is read only while it is visible.
    const SiteOptions options =
        ReadSiteOptions(m_runner, [this](const SiteSwitch &option) { return !box(option)->isHidden(); });
    m_messages.showFailures(options.failures);
    for (const SiteSwitch &option : SiteSwitches()) {
        const auto read = options.switches.find(option.box);
        // A switch missing from what was read keeps its box as it is.
        if (read == options.switches.end())
            continue;
        // Set without storing the switch, so nothing is written before anyone signed in.
        QCheckBox *switchBox = box(option);
        // The blocker restores the box's signals at the end of each pass.
        const QSignalBlocker quiet(switchBox);
        switchBox->setChecked(read->second);
    }
    KS_CB11->setChecked(options.webEmail);
    Edit6->setText(ToQString(options.cardImportInterval));
}

void SiteSwitchesPage::reveal()
{
    // Moves the row from y 288 up to 48, the row of KS_CB9, which the constructor hides.
    KS_CB11->move(KS_CB11->x(), 48);
    KS_Set11->move(KS_Set11->x(), 48);
    show();
}

void SiteSwitchesPage::KS_Set11Click()
{
    const bool enabled = KS_CB11->isChecked();
    // The box's state is read when Set is pressed; toggling it alone stores nothing.
    const Outcome stored = StoreWebEmailSwitch(m_runner, enabled);
    m_messages.showFailures(stored.failures);
    // Confirms only a stored value; a refusal or failure shows just the failures listed above.
    if (stored.isStored())
        m_messages.show(enabled ? "Web Mail Enabled" : "Web Mail Disabled");
}

void SiteSwitchesPage::Button5Click()
{
    // The text is passed unparsed; the store decides whether it is a number.
    const Outcome stored = StoreCardImportInterval(m_runner, FromQString(Edit6->text()));
    m_messages.showFailures(stored.failures);
    switch (stored.kind) {
    case Outcome::Kind::Stored:
        m_messages.show("Setting Saved.");
        break;
    case Outcome::Kind::Refused:
        m_messages.show(stored.reason);
        // Not a number: the operator types it again.
        if (stored.reason == IntervalNotANumber)
            Edit6->setFocus();
        break;
    case Outcome::Kind::Failed:
        // A failure's reason goes only to the log, and a failure without a reason leaves no trace.
        if (!stored.reason.empty())
            WriteLog(999, "<CImpInt>" + stored.reason);
        break;
    }
}
