#include "StopSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};

// [0] is read by the event loop, [1] written by the handler; both never block.
int SignalPair[2] = {-1, -1};

// Runs on whatever thread the signal hits, between any two instructions: it may do nothing but
// write one byte (write() is async-signal-safe) and leave errno as it found it.
extern "C" void keepSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // When the pair is full, the signals already in it close the window: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(SignalPair[1], &number, 1);
    errno = savedErrno;
}

} // namespace

void StopSignals::installHandlers()
{
    if (SignalPair[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, SignalPair) != 0) {
        // Without the pair the signals keep their default action and end the program at once.
        SignalPair[0] = SignalPair[1] = -1;
        return;
    }
    for (const int signal : Handled) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = keepSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

StopSignals::StopSignals()
{
    if (SignalPair[0] < 0)
        return;
    m_notifier = new QSocketNotifier(SignalPair[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readSignals(); });
}

StopSignals::~StopSignals()
{
    delete m_notifier;
}

int StopSignals::received()
{
    readSignals();
    return m_received;
}

void StopSignals::closeOnSignal(QWidget *window)
{
    m_window = window;
}

void StopSignals::readSignals()
{
    if (SignalPair[0] < 0)
        return;
    bool came = false;
    unsigned char number = 0;
    while (::read(SignalPair[0], &number, 1) == 1) {
        came = true;
        if (m_received == 0)
            m_received = number;
    }
    if (!came)
        return;
    // No one is left to answer a box that waits for its OK; one shown while the window is being
    // made would hold the start, since no window is there to close yet. It goes as Escape would
    // close it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != m_window && widget->isVisible() && widget->isModal())
            widget->close();
    }
    if (m_window)
        m_window->close();
}

const char *StopSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "a signal";
    }
}
