// Per-installation switches and the card import interval, stored in the option table.

#include "Setting1.h"

#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Loading sets a box without running its action, so nothing is written before anyone signed in.
void loadFlag(QCheckBox *box, const std::string &value)
{
    const QSignalBlocker quiet(box);
    box->setChecked(IsFlagOn(value));
}

} // namespace

void TARVSettingForm::LoadDBIni()
{
    try {
        std::string value;
        DBIni_Read("-", "Options", "HolidaySet", "0", value);
        loadFlag(KS_CB1, value);
        if (!KS_CB3->isHidden()) {
            DBIni_Read("-", "Cards", "SecondCard", "0", value);
            loadFlag(KS_CB3, value);
        }
        DBIni_Read("-", "Cards", "AmendStaffNumber", "0", value);
        loadFlag(KS_CB4, value);
        DBIni_Read("-", "Cards", "HidePin", "0", value);
        loadFlag(KS_CB5, value);
        DBIni_Read("-", "TX9R", "MasterReader", "0", value);
        loadFlag(KS_CB6, value);
        DBIni_Read("-", "TX9R", "AllowDelMTemplate", "0", value);
        loadFlag(KS_CB7, value);
        DBIni_Read("-", "Cards", "SCAllowDup", "0", value);
        loadFlag(KS_CB10, value);
        DBIni_Read("-", "Email", "URL1", "", value);
        KS_CB11->setChecked(!value.empty());
        DBIni_Read("-", "Cards", "CardImportInterval", "0", value);
        Edit6->setText(ToQString(value));
    } catch (const std::exception &) {
        // The controls not reached keep their layout state; database failures were shown already.
    }
}

void TARVSettingForm::storeSwitch(QCheckBox *box, const char *group, const char *entry)
{
    DBIni_Write("-", group, entry, box->isChecked() ? "1" : "0");
}

void TARVSettingForm::KS_CB1Click()
{
    storeSwitch(KS_CB1, "Options", "HolidaySet");
}

void TARVSettingForm::KS_CB3Click()
{
    storeSwitch(KS_CB3, "Cards", "SecondCard");
    // Whichever way the box went; an existing table is refused by the database, and shown.
    try {
        RunSQL(CreateCardExt, false);
    } catch (const std::exception &) {
        // The table is only wanted when the main program uses second cards; the flag is stored.
    }
}

void TARVSettingForm::KS_CB4Click()
{
    storeSwitch(KS_CB4, "Cards", "AmendStaffNumber");
}

void TARVSettingForm::KS_CB5Click()
{
    storeSwitch(KS_CB5, "Cards", "HidePin");
}

void TARVSettingForm::KS_CB6Click()
{
    storeSwitch(KS_CB6, "TX9R", "MasterReader");
}

void TARVSettingForm::KS_CB7Click()
{
    storeSwitch(KS_CB7, "TX9R", "AllowDelMTemplate");
}

void TARVSettingForm::KS_CB8Click()
{
    storeSwitch(KS_CB8, "MQX", "MasterReader");
}

void TARVSettingForm::KS_CB9Click()
{
    storeSwitch(KS_CB9, "MQX", "AllowDelMTemplate");
}

void TARVSettingForm::KS_CB10Click()
{
    storeSwitch(KS_CB10, "Cards", "SCAllowDup");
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
        const int failuresBefore = m_query.failureCount();
        DBIni_Write("-", "Cards", "CardImportInterval", std::to_string(*seconds));
        if (m_query.failureCount() == failuresBefore)
            ShowMessage("Setting Saved.");
    } catch (const std::exception &failure) {
        WriteLog(999, std::string("<CImpInt>") + failure.what());
    }
}
