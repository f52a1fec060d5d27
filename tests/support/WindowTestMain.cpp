// The window's tests: an application object on Qt's offscreen platform unless the run names one.

#include "TestSupport.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RunDatabaseTests(argc, argv);
}
