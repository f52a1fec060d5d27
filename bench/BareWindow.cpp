// The yardstick: a minimal Qt Widgets program, a window with one line edit, that opens and closes
// the way the measured settings tool does.

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(300, 200);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(112, 40, 113, 21);
    window.show();
    edit->setFocus();
    // Runs once everything the show queued has been handled: the event loop is idle.
    QTimer::singleShot(0, &window, &QWidget::close);
    return QApplication::exec();
}
