// Captions of the four user-defined card fields, and the table that holds their values.

#include "Setting1.h"

#include "Database.h"
#include "Guard.h"
#include "Log.h"
#include "MessageBox.h"
#include "OptionTable.h"
#include "Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

void TARVSettingForm::connectCardFieldsPage()
{
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
}

void TARVSettingForm::Button4Click()
{
    WriteLog(999, "> Setup Card.User.Fields");
    const bool enabled = CardsUDF_CB->isChecked();
    // A character the workstation's code page cannot hold would be stored as "?": refuse the
    // captions, before anything reaches the database, rather than store other ones than typed.
    std::string captions[4];
    if (enabled) {
        QLineEdit *const edits[] = {CUF1, CUF2, CUF3, CUF4};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!FromQStringExactly(edits[i]->text(), captions[i])) {
                ShowMessage("Failed ! " + CannotHoldText());
                WriteLog(999, "<C.UDField>" + CannotHoldText());
                return;
            }
        }
    }
    const FailureWatch watch(*m_query);
    // The result is not used: a missing cardsext is created by the statement runner.
    RunSQL({"select * from cardsext", {}}, QueryMode::Query);
    try {
        if (enabled) {
            DBIni_Write("-", "Cards", "CardUserFields", "4");
            DBIni_Write("-", "Cards", "UserField1", captions[0]);
            DBIni_Write("-", "Cards", "UserField2", captions[1]);
            DBIni_Write("-", "Cards", "UserField3", captions[2]);
            DBIni_Write("-", "Cards", "UserField4", captions[3]);
        } else {
            DBIni_Write("-", "Cards", "CardUserFields", "0");
        }
        confirmUnlessFailed(watch, "Success !");
    } catch (const std::exception &failure) {
        ShowMessage(std::string("Failed ! ") + failure.what());
        WriteLog(999, std::string("<C.UDField>") + failure.what());
    }
}
