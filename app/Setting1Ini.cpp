// The workstation settings kept in "Arvola.ini": bus ports, language flag, e-mail account.

#include "Setting1.h"

#include "IniFile.h"
#include "MessageBox.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

void TARVSettingForm::LoadIni()
{
    const IniFile ini(ProgramFile("Arvola.ini"));
    m_commPortList = ini.ReadString("Comm Setting", "CommPortList", "1234");
    International = ini.ReadBool("Options", "international", false);
    RadioButton1->setChecked(!International);
    SMTP_Edit->setText(ToQString(ini.ReadString("Email", "Host", DefaultSmtpHost)));
    EmailUserName_Edit->setText(ToQString(ini.ReadString("Email", "FromName", DefaultFromName)));
    Email_Edit->setText(ToQString(ini.ReadString("Email", "FromAddr", DefaultFromAddr)));
    std::string password;
    if (ReadMailPassword(password))
        Edit5->setText(ToQString(password));
}

void TARVSettingForm::SaveIni()
{
    IniFile ini(ProgramFile("Arvola.ini"));
    ini.WriteString("Comm Setting", "CommPortList", m_commPortList);
    ini.WriteString("Comm Setting", "CommPort", m_commPortList.substr(0, 1));
    ini.WriteBool("Options", "International", International);
    ini.save();
}

bool TARVSettingForm::CommConflict()
{
    // A bus without a port (an empty item) cannot be stored either, so it counts as a conflict.
    std::string ports;
    for (const QComboBox *bus : {CommB1_CB, CommB2_CB, CommB3_CB, CommB4_CB}) {
        const std::string name = FromQString(bus->currentText());
        ports += name.size() >= 4 ? name[3] : '\0';
    }
    bool conflict = ports.find('\0') != std::string::npos;
    for (std::size_t i = 0; i < 4 && !conflict; ++i)
        conflict = ports.find(ports[i], i + 1) != std::string::npos;
    if (conflict) {
        ShowMessage("Same comm port is assigned to more than 1 bus.");
        return true;
    }
    m_commPortList = ports;
    return false;
}
