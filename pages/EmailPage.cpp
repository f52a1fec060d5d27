#include "EmailPage.h"

#include "Controls.h"
#include "Text.h"
#include "Workstation.h"

#include <QLineEdit>
#include <QPushButton>

EmailPage::EmailPage(QWidget *parent, std::string edition, PageMessages messages, QStyle *maskStyle)
    : QGroupBox(parent), m_edition(std::move(edition)), m_messages(std::move(messages))
{
    SetUpGroup(this, "Email_group", 16, 304, 233, 201, "[ Email ]");
    Label11 = MakeLabel(this, "Label11", 16, 24, 58, 13, "SMTP Host:");
    Label12 = MakeLabel(this, "Label12", 16, 64, 56, 13, "User Name:");
    Label13 = MakeLabel(this, "Label13", 16, 104, 69, 13, "Email Address:");
    Label10 = MakeLabel(this, "Label10", 16, 144, 49, 13, "Password:");
    // Starts empty: a save without a stored password must not store a placeholder as the password.
    Edit5 = MakeEdit(this, "Edit5", 16, 160, 137, 21, "");
    Edit5->setEchoMode(QLineEdit::Password);
    Edit5->setStyle(maskStyle);
    // The mail password record holds at most 32 characters.
    Edit5->setMaxLength(32);
    Button3 = MakeButton(this, "Button3", 160, 160, 49, 25, "Save");
    SMTP_Edit = MakeEdit(this, "SMTP_Edit", 16, 40, 201, 21, EmailAccount::DefaultHost);
    EmailUserName_Edit = MakeEdit(this, "EmailUserName_Edit", 16, 80, 201, 21, EmailAccount::DefaultFromName);
    Email_Edit = MakeEdit(this, "Email_Edit", 16, 120, 201, 21, EmailAccount::DefaultFromAddr);
    // Screen readers name each field by its label.
    Label11->setBuddy(SMTP_Edit);
    Label12->setBuddy(EmailUserName_Edit);
    Label13->setBuddy(Email_Edit);
    Label10->setBuddy(Edit5);

    connect(Button3, &QPushButton::clicked, this,
            [this] { GuardedBy(m_messages.error, [this] { Button3Click(); }); });
}

void EmailPage::showAccount(const EmailAccount &account)
{
    SMTP_Edit->setText(ToQString(account.host));
    EmailUserName_Edit->setText(ToQString(account.fromName));
    Email_Edit->setText(ToQString(account.fromAddr));
    if (account.password)
        Edit5->setText(ToQString(*account.password));
}

void EmailPage::Button3Click()
{
    const Outcome saved = SaveEmailAccount(
        m_edition, {SMTP_Edit->text(), EmailUserName_Edit->text(), Email_Edit->text(), Edit5->text()});
    switch (saved.kind) {
    case Outcome::Kind::Stored:
        m_messages.show("Saved !");
        break;
    case Outcome::Kind::Refused:
        m_messages.show("Failed ! " + saved.reason);
        break;
    case Outcome::Kind::Failed:
        // The INI file stays as it was; the password file, written first, stays as written.
        m_messages.error(saved.reason);
        break;
    }
}
