#pragma once

#include <chrono>
#include <memory>

// A TCP relay on the loopback interface between a client and a server of this machine, which can
// make the link behave as a network's would: hold back every piece of data for a fixed time, go
// silent, or be cut. It listens on 127.0.0.1 at a free port and relays each accepted connection to
// 127.0.0.1:targetPort; it never listens on or connects to another address.
//
// One thread of its own does the relaying; the calls below may come from any thread.
class LinkRelay
{
public:
    enum class Mode {
        // Data passes both ways, each piece after the delay.
        Forward,
        // Nothing passes either way and nothing is closed: a server that stopped answering, or a
        // link that drops every packet, as the client sees it. New connections are accepted and
        // held too. What was held passes once the mode is Forward again.
        Silent,
    };

    static constexpr int MaxLinks = 64;

    // Throws std::runtime_error when it cannot listen or start its thread.
    explicit LinkRelay(int targetPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~LinkRelay();
    LinkRelay(const LinkRelay &) = delete;
    LinkRelay &operator=(const LinkRelay &) = delete;

    // The port it listens on, on 127.0.0.1.
    int port() const;
    void setMode(Mode mode);
    // Closes both sides of every link at once, as a link that breaks does; later connections are
    // relayed as before.
    void cut();
    // Links relayed now.
    int linkCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
