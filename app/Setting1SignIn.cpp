// The sign-in panel: the verdict comes from the store's sign-in rule; the window shows it and,
// on success, reveals the settings group of the edition.

#include "Setting1.h"

#include "Database.h"
#include "EmailPage.h"
#include "MessageBox.h"
#include "SignIn.h"
#include "SiteSwitchesPage.h"
#include "Text.h"
#include "Toolkit.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void TARVSettingForm::Edit4KeyPress()
{
    // A typed character the code page cannot hold would reach the comparison as "?", and match a
    // stored "?": no stored ID or password can hold it, so nothing typed so matches.
    const std::optional<std::string> userId = FromQStringExactly(Edit3->text());
    const std::optional<std::string> password = userId ? FromQStringExactly(Edit4->text()) : std::nullopt;
    bool signedIn = false;
    if (userId && password) {
        const SignInOutcome verdict = SignInOperator(*m_query, m_edition, *userId, *password);
        if (verdict.verdict == SignInVerdict::Unjudged) {
            // Nothing was compared: the operator typed nothing wrong, and is not told so.
            for (const std::string &failure : verdict.failures)
                ShowError(failure);
            return;
        }
        for (const std::string &failure : verdict.failures)
            ShowMessage(failure);
        signedIn = verdict.verdict == SignInVerdict::SignedIn;
    }
    if (!signedIn) {
        ShowMessage("Invalid ID/Password.");
        return;
    }
    revealEditionGroup();
}

void TARVSettingForm::revealEditionGroup()
{
    Panel3->hide();
    m_panel3FillsClient = false;
    QWidget *revealed = nullptr;
    if (m_edition == "ARV") {
        Email_group->move(10, 10);
        resize(Email_group->width() + 40, Email_group->height() + 60);
        Email_group->show();
        revealed = Email_group;
    } else {
        Kestrin_Group->reveal();
        resize(Kestrin_Group->width() + 40, 200);
        revealed = Kestrin_Group;
    }
    // The panel was hidden while it held the focus and nothing else could take it yet: typing
    // would go on into the hidden password field, and Return would sign in again.
    FocusFirstControlOf(revealed);
}
