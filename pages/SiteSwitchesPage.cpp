// Per-installation switches and the card import interval, stored in the option table.

#include "Setting1.h"

#include "CardTables.h"
#include "Database.h"
#include "Guard.h"
#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

const std::vector<TARVSettingForm::SiteSwitch> &TARVSettingForm::siteSwitches()
{
    // In the order a Kestrin start loads them.
    static const std::vector<SiteSwitch> table = {
        {&TARVSettingForm::KS_CB1, "Options", "HolidaySet", Loaded::AtStart, &TARVSettingForm::KS_CB1Click},
        // Only while its box is visible, which the layout never makes it.
        {&TARVSettingForm::KS_CB3, "Cards", "SecondCard", Loaded::WhileVisible,
         &TARVSettingForm::KS_CB3Click},
        {&TARVSettingForm::KS_CB4, "Cards", "AmendStaffNumber", Loaded::AtStart,
         &TARVSettingForm::KS_CB4Click},
        {&TARVSettingForm::KS_CB5, "Cards", "HidePin", Loaded::AtStart, &TARVSettingForm::KS_CB5Click},
        {&TARVSettingForm::KS_CB6, "TX9R", "MasterReader", Loaded::AtStart, &TARVSettingForm::KS_CB6Click},
        {&TARVSettingForm::KS_CB7, "TX9R", "AllowDelMTemplate", Loaded::AtStart,
         &TARVSettingForm::KS_CB7Click},
        {&TARVSettingForm::KS_CB8, "MQX", "MasterReader", Loaded::Never, &TARVSettingForm::KS_CB8Click},
        {&TARVSettingForm::KS_CB9, "MQX", "AllowDelMTemplate", Loaded::Never, &TARVSettingForm::KS_CB9Click},
        {&TARVSettingForm::KS_CB10, "Cards", "SCAllowDup", Loaded::AtStart, &TARVSettingForm::KS_CB10Click},
    };
    return table;
}

void TARVSettingForm::connectSiteSwitchesPage()
{
    // A check box's action runs whenever its state changes, whoever changes it.
    for (const SiteSwitch &entry : siteSwitches()) {
        connect(this->*entry.box, &QCheckBox::toggled, this,
                [this, click = entry.click] { Guarded([this, click] { (this->*click)(); }); });
    }
    connect(Button5, &QPushButton::clicked, this, [this] { Guarded([this] { Button5Click(); }); });
}

void TARVSettingForm::LoadDBIni()
{
    try {
        // One read for every option shown at start; the hidden second-card box is read only
        // while it is visible.
        const auto loads = [this](const SiteSwitch &entry) {
            return entry.loaded == Loaded::AtStart ||
                   (entry.loaded == Loaded::WhileVisible && !(this->*entry.box)->isHidden());
        };
        std::vector<OptionKey> keys;
        for (const SiteSwitch &entry : siteSwitches()) {
            if (loads(entry))
                keys.push_back({entry.group, entry.entry});
        }
        keys.push_back({"Email", "URL1"});
        keys.push_back({"Cards", "CardImportInterval"});
        OptionValues stored;
        DBIni_ReadAll(*m_query, "-", keys, stored); // a failure was shown; every item takes its default

        for (const SiteSwitch &entry : siteSwitches()) {
            if (!loads(entry))
                continue;
            // Set without running the box's action, so nothing is written before anyone signed in.
            QCheckBox *box = this->*entry.box;
            const QSignalBlocker quiet(box);
            box->setChecked(IsFlagOn(stored.value(entry.group, entry.entry, "0")));
        }
        KS_CB11->setChecked(!stored.value("Email", "URL1", "").empty());
        Edit6->setText(ToQString(stored.value("Cards", "CardImportInterval", "0")));
    } catch (const std::exception &) {
        // The controls not reached keep their layout state; database failures were shown already.
    }
}

void TARVSettingForm::storeSwitch(QCheckBox *TARVSettingForm::*box)
{
    for (const SiteSwitch &entry : siteSwitches()) {
        if (entry.box == box)
            DBIni_Write("-", entry.group, entry.entry, (this->*box)->isChecked() ? "1" : "0");
    }
}

void TARVSettingForm::KS_CB1Click()
{
    storeSwitch(&TARVSettingForm::KS_CB1);
}

void TARVSettingForm::KS_CB3Click()
{
    storeSwitch(&TARVSettingForm::KS_CB3);
    // Whichever way the box went; an existing table is refused by the database, and shown.
    try {
        RunSQL(CreateCardExt, QueryMode::Command);
    } catch (const std::exception &) {
        // The table is only wanted when the main program uses second cards; the flag is stored.
    }
}

void TARVSettingForm::KS_CB4Click()
{
    storeSwitch(&TARVSettingForm::KS_CB4);
}

void TARVSettingForm::KS_CB5Click()
{
    storeSwitch(&TARVSettingForm::KS_CB5);
}

void TARVSettingForm::KS_CB6Click()
{
    storeSwitch(&TARVSettingForm::KS_CB6);
}

void TARVSettingForm::KS_CB7Click()
{
    storeSwitch(&TARVSettingForm::KS_CB7);
}

void TARVSettingForm::KS_CB8Click()
{
    storeSwitch(&TARVSettingForm::KS_CB8);
}

void TARVSettingForm::KS_CB9Click()
{
    storeSwitch(&TARVSettingForm::KS_CB9);
}

void TARVSettingForm::KS_CB10Click()
{
    storeSwitch(&TARVSettingForm::KS_CB10);
}

void TARVSettingForm::Button5Click()
{
    const auto seconds = TryStrToInt(FromQString(Edit6->text()));
    if (!seconds) {
        ShowMessage("Enter value: 5..99999");
        Edit6->setFocus();
        return;
    }
    if (*seconds < 5) {
        ShowMessage("Minimum value: 5 seconds");
        return;
    }
    try {
        const FailureWatch watch(*m_query);
        DBIni_Write("-", "Cards", "CardImportInterval", std::to_string(*seconds));
        confirmUnlessFailed(watch, "Setting Saved.");
    } catch (const std::exception &failure) {
        WriteLog(999, std::string("<CImpInt>") + failure.what());
    }
}
