/*
 * Builds the hidden card-fields group and stores what the operator enters there. The Set button
 * hands the enable box and the four captions, in order, to StoreCardFields through the runner.
 * Each failure the store met is shown first, then one confirmation or refusal.
 */
#include "CardFieldsPage.h"

#include "CardFields.h"
#include "Controls.h"
#include "Log.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

CardFieldsPage::CardFieldsPage(QWidget *parent, StatementRunner &runner, PageMessages messages)
    : QGroupBox(parent), m_runner(runner), m_messages(std::move(messages))
{
    SetUpGroup(this, "Cards_Group", 256, 304, 185, 209, "[ Cards: User Defined Fields ]");
    CardsUDF_CB = MakeCheckBox(this, "CardsUDF_CB", 16, 24, 145, 17, "Enable User Defined Fields");
    Label14 = MakeLabel(this, "Label14", 16, 56, 10, 16, "1.");
    Label15 = MakeLabel(this, "Label15", 16, 88, 10, 16, "2.");
    Label16 = MakeLabel(this, "Label16", 16, 120, 10, 16, "3.");
    Label17 = MakeLabel(this, "Label17", 16, 152, 10, 16, "4.");
    for (QLabel *number : {Label14, Label15, Label16, Label17})
        SetPixelFont(number, 13);
    CUF1 = MakeEdit(this, "CUF1", 32, 56, 121, 21, "");
    CUF2 = MakeEdit(this, "CUF2", 32, 88, 121, 21, "");
    CUF3 = MakeEdit(this, "CUF3", 32, 120, 121, 21, "");
    CUF4 = MakeEdit(this, "CUF4", 32, 152, 121, 21, "");
    // Captions are capped at 20 characters as they are typed.
    for (QLineEdit *caption : {CUF1, CUF2, CUF3, CUF4})
        caption->setMaxLength(20);
    Label14->setBuddy(CUF1);
    Label15->setBuddy(CUF2);
    Label16->setBuddy(CUF3);
    Label17->setBuddy(CUF4);
    Button4 = MakeButton(this, "Button4", 32, 180, 121, 20, "Set");

    // Inside the guard, an exception from the store goes to the error report instead of crossing
    // Qt's event loop.
    connect(Button4, &QPushButton::clicked, this,
            [this] { GuardedBy(m_messages.error, [this] { Button4Click(); }); });
}

void CardFieldsPage::Button4Click()
{
    WriteLog(999, "> Setup Card.User.Fields");
    const Outcome stored = StoreCardFields(m_runner, CardsUDF_CB->isChecked(),
                                           {CUF1->text(), CUF2->text(), CUF3->text(), CUF4->text()});
    m_messages.showFailures(stored.failures);
    // A result that is neither stored nor carries a reason shows nothing beyond the failures
    // already shown.
    if (stored.isStored()) {
        m_messages.show("Success !");
    } else if (!stored.reason.empty()) {
        m_messages.show("Failed ! " + stored.reason);
        // A refusal is shown to the operator and also written to the log.
        WriteLog(999, "<C.UDField>" + stored.reason);
    }
}
