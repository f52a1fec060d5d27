#include "ProgramDir.h"
#include "Setting1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    application.setWindowIcon(QIcon(QStringLiteral(":/ARVSet.png")));
    int status = 0;
    {
        TARVSettingForm ARVSettingForm("KST", ExecutableDir());
        ARVSettingForm.show();
        status = QApplication::exec();
    }
    return status;
}
