#pragma once

#include "Page.h"

#include <QGroupBox>
#include <string>

struct EmailAccount;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyle;

// The e-mail account page (Arvola): SMTP host, sender name and address and the mail password,
// saved to the edition's INI file and the mail password file.
class EmailPage : public QGroupBox
{
public:
    // maskStyle shows the password's characters as "*".
    EmailPage(QWidget *parent, std::string edition, PageMessages messages, QStyle *maskStyle);

    // Shows the account as read; a password that could not be read leaves the field as it is.
    void showAccount(const EmailAccount &account);

    void Button3Click();

private:
    std::string m_edition;
    PageMessages m_messages;

    QLabel *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label10 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QPushButton *Button3 = nullptr;
    QLineEdit *SMTP_Edit = nullptr, *EmailUserName_Edit = nullptr, *Email_Edit = nullptr;
};
