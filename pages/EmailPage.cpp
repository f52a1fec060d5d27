// The web e-mail switch (Kestrin) and the e-mail account page (Arvola).

#include "Setting1.h"

#include "Database.h"
#include "Guard.h"
#include "IniFile.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "ProgramDir.h"
#include "Records.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The main program sends conditional I/O e-mails through this service while the address is stored.
const std::string WebEmailAddress = std::string("http://") + ARVSET_WEBMAIL_HOST + "/email";

} // namespace

void TARVSettingForm::connectEmailPage()
{
    connect(KS_Set11, &QPushButton::clicked, this, [this] { Guarded([this] { KS_Set11Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
}

void TARVSettingForm::KS_Set11Click()
{
    const FailureWatch watch(*m_query);
    const bool enabled = KS_CB11->isChecked();
    DBIni_Write("-", "Email", "URL1", enabled ? WebEmailAddress : std::string());
    confirmUnlessFailed(watch, enabled ? "Web Mail Enabled" : "Web Mail Disabled");
}

void TARVSettingForm::Button3Click()
{
    // A character the workstation's code page cannot hold would be stored as "?": refuse the
    // save rather than store something other than what the operator typed.
    std::string password, fromName, fromAddr, host;
    for (auto [edit, text] : {std::pair{Edit5, &password}, std::pair{EmailUserName_Edit, &fromName},
                              std::pair{Email_Edit, &fromAddr}, std::pair{SMTP_Edit, &host}}) {
        if (!FromQStringExactly(edit->text(), *text)) {
            ShowMessage("Failed ! " + CannotHoldText());
            return;
        }
    }
    try {
        WriteMailPassword(password);
    } catch (const std::exception &failure) {
        ShowMessage(std::string("Failed ! ") + failure.what());
        return;
    }
    IniFile ini(ProgramFile(m_edition == "KST" ? "Kestrin.Ini" : "Arvola.Ini"));
    ini.WriteString("Email", "FromName", fromName);
    ini.WriteString("Email", "FromAddr", fromAddr);
    ini.WriteString("Email", "Host", host);
    ini.WriteBool("Email", "UseIMail", true);
    ini.save(); // "Unable to write to <path>" reaches the error report; the file stays as it was
    ShowMessage("Saved !");
}
