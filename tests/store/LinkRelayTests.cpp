/*
 * Tests a relay that listens on its own loopback port and forwards each connection to a given
 * port, using a local echo server as the far end. The tests check three things: data passes both
 * ways after a configured delay, silent mode holds data and new connections until forwarding
 * resumes, and cut closes open links while later connections still pass. EchoServer runs its
 * accept loop on its own thread. Each test connects through relay.port() and reads back with
 * receive, which waits only a bounded time, so a withheld reply shows up as an empty string rather
 * than a hang.
 */
#include "LinkRelay.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The port goes out in network byte order, as bind and connect expect; port 0 asks the kernel for
// any free port.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A server on 127.0.0.1 that sends back whatever each connection sends, until it ends.
class EchoServer
{
public:
    EchoServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in any = loopback(0);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<const sockaddr *>(&any), sizeof any), 0);
        EXPECT_EQ(::listen(m_listener, 8), 0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&bound), &length);
        // Binding to port 0 leaves the real port unknown until the kernel's choice is read back
        // here.
        m_port = ntohs(bound.sin_port);
        // The thread starts last, once m_listener and m_port are set, because serve reads
        // m_listener.
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        // serve checks m_stop after each 50 ms poll timeout, so join returns within about that
        // time; echo threads already detached keep running until their peer closes.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd entry{m_listener, POLLIN, 0};
            // Polling with a timeout keeps the loop out of a blocking accept, so a stop request is
            // noticed.
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int s = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0)
                continue;
            // The silent-mode test reads this count to show that a connection held by the relay
            // never reached the server.
            ++m_accepted;
            // Each connection is echoed on a detached thread that captures only the socket, so it
            // needs nothing from the server object once the destructor has run.
            std::thread([s] {
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of
                    // SIGPIPE; a closed peer, an error or a short send ends the echo.
                    if (n <= 0 || ::send(s, buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                        break;
                }
                ::close(s);
            }).detach();
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// A failed connect is recorded as a test failure, but the socket is still returned so the test can
// go on.
int connectTo(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    EXPECT_EQ(::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    return s;
}

// What arrives on the socket within the wait; "<closed>" when the other side closed it.
std::string receive(int s, std::chrono::milliseconds wait)
{
    // Only one recv of up to 256 bytes is made, so a reply split across segments comes back in
    // parts; an empty result means nothing arrived in time.
    pollfd entry{s, POLLIN, 0};
    if (::poll(&entry, 1, int(wait.count())) <= 0)
        return std::string();
    char buffer[256];
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    return n <= 0 ? std::string("<closed>") : std::string(buffer, std::size_t(n));
}

TEST(LinkRelay, passesDataBothWaysAfterItsDelay)
{
    EchoServer server;
    LinkRelay relay(server.port(), 100ms);
    const int s = connectTo(relay.port());
    // Timing starts before the send, so the measured span covers both one-way delays.
    const auto sent = Clock::now();
    ASSERT_EQ(::send(s, "ping", 4, 0), 4);
    EXPECT_EQ(receive(s, 2000ms), "ping");
    // 100 ms each way.
    EXPECT_GE(Clock::now() - sent, 200ms);
    ::close(s);
}

TEST(LinkRelay, silentPassesNothingAndClosesNothingUntilForwardAgain)
{
    EchoServer server;
    LinkRelay relay(server.port());
    const int before = connectTo(relay.port());
    ASSERT_EQ(::send(before, "a", 1, 0), 1);
    EXPECT_EQ(receive(before, 2000ms), "a");

    // While silent, the bytes sent on the existing link and on the new one are held rather than
    // dropped: both arrive once forwarding resumes.
    relay.setMode(LinkRelay::Mode::Silent);
    ASSERT_EQ(::send(before, "b", 1, 0), 1);
    // A connection made while silent is accepted and held, without reaching the server.
    const int during = connectTo(relay.port());
    ASSERT_EQ(::send(during, "c", 1, 0), 1);
    EXPECT_EQ(receive(before, 300ms), "");
    EXPECT_EQ(receive(during, 300ms), "");
    // Only the first connection has reached the echo server; the one made while silent was
    // accepted by the relay but not passed on.
    EXPECT_EQ(server.accepted(), 1);

    relay.setMode(LinkRelay::Mode::Forward);
    EXPECT_EQ(receive(before, 2000ms), "b");
    EXPECT_EQ(receive(during, 2000ms), "c");
    ::close(before);
    ::close(during);
}

TEST(LinkRelay, cutClosesEveryLinkAndLaterConnectionsAreRelayed)
{
    EchoServer server;
    LinkRelay relay(server.port());
    const int first = connectTo(relay.port());
    ASSERT_EQ(::send(first, "a", 1, 0), 1);
    EXPECT_EQ(receive(first, 2000ms), "a");

    // cut closes the client side of every open link, which receive reports as <closed>; the relay
    // keeps listening for new connections.
    relay.cut();
    EXPECT_EQ(receive(first, 2000ms), "<closed>");

    const int second = connectTo(relay.port());
    ASSERT_EQ(::send(second, "b", 1, 0), 1);
    EXPECT_EQ(receive(second, 2000ms), "b");
    ::close(first);
    ::close(second);
}

} // namespace
