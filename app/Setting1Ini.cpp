// The workstation settings kept in "Arvola.ini" and the mail password file: read by the store
// into one value, which the pages show and SaveIni writes back.

#include "Setting1.h"

#include "EmailPage.h"
#include "MessageBox.h"
#include "WorkstationPage.h"

void TARVSettingForm::LoadIni()
{
    m_settings = ReadWorkstationSettings();
    Email_group->showAccount(m_settings.email);
    m_workstationPage->showLanguage(m_settings.International);
}

void TARVSettingForm::SaveIni()
{
    // A file that cannot be written stays as it was; the reason goes to the default error report,
    // as the account page's does.
    const Outcome saved = WriteWorkstationSettings(m_settings);
    if (!saved.isStored())
        ShowError(saved.reason);
}

bool TARVSettingForm::CommConflict()
{
    const std::optional<std::string> list = m_workstationPage->busPortList();
    if (!list)
        return true;
    m_settings.CommPortList = *list;
    return false;
}
