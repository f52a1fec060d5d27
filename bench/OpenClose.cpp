// The settings tool as its entry starts it, closed as soon as the sign-in panel is shown and the
// event loop is idle.

#include "Database.h"
#include "ProgramDir.h"
#include "Setting1.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    int status = 0;
    {
        const ScopedProgramDir programDir(ExecutableDir());
        DatabaseSession database;
        TARVSettingForm ARVSettingForm("KST", database);
        ARVSettingForm.show();
        QTimer::singleShot(0, &ARVSettingForm, &QWidget::close);
        status = QApplication::exec();
    }
    return status;
}
