#pragma once

#include <QPointer>
#include <QWidget>

class QSocketNotifier;

// SIGTERM (a session that ends, systemctl, kill), SIGHUP (the terminal or the session gone) and
// SIGINT (Ctrl+C) end the program as the window's close box does. The handler only writes the
// signal's number into a socket pair; the event loop reads it there and closes the window.
class StopSignals
{
public:
    // Installs the handlers, first thing: from then on a signal is kept in the socket pair until
    // it is read. A signal the program was started with ignored (nohup) stays ignored. Each
    // handler goes with its first signal, so a second one of the same kind ends the program at
    // once, as it would without a handler, when the first cannot be acted on (a start that is still
    // waiting for its database).
    static void installHandlers();

    // Reads the signals in every event loop from now on, a message box's too. Needs the
    // application object.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first signal that came, read now if no event loop read it yet; 0 while none came.
    int received();

    // From now on a signal closes the window, after any modal box in front of it.
    void closeOnSignal(QWidget *window);

    // "SIGTERM", "SIGHUP" or "SIGINT".
    static const char *name(int signal);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    QPointer<QWidget> m_window;
    int m_received = 0;
};
