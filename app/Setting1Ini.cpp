// The workstation settings kept in "Arvola.ini" and the mail password file: read by the store
// into one value, which the controls show and SaveIni writes back.

#include "Setting1.h"

#include "EmailPage.h"
#include "MessageBox.h"
#include "Text.h"
#include "Toolkit.h"

#include <QComboBox>
#include <QRadioButton>

void TARVSettingForm::LoadIni()
{
    m_settings = ReadWorkstationSettings();
    m_settingsLoaded = true;
    Email_group->showAccount(m_settings.email);
    // The language buttons show the flag once they are built (buildNeverShownGroups).
    if (GroupBox2)
        RadioButton1->setChecked(!m_settings.International);
}

void TARVSettingForm::showSettingsInNeverShownGroups()
{
    if (m_settingsLoaded)
        RadioButton1->setChecked(!m_settings.International);
    QComboBox *const buses[] = {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB};
    for (std::size_t k = 0; k < m_busItemIndexes.size() && k < 4; ++k)
        SetItemIndex(buses[k], m_busItemIndexes[k]);
}

void TARVSettingForm::SaveIni()
{
    WriteWorkstationSettings(m_settings);
}

bool TARVSettingForm::CommConflict()
{
    buildNeverShownGroups();
    std::array<std::string, 4> ports;
    const QComboBox *const buses[] = {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB};
    for (std::size_t k = 0; k < ports.size(); ++k)
        ports[k] = FromQString(buses[k]->currentText());
    const std::optional<std::string> list = BusPortList(ports);
    if (!list) {
        ShowMessage(BusPortConflict);
        return true;
    }
    m_settings.CommPortList = *list;
    return false;
}
