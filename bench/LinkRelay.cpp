/*
 * Relays loopback connections through one background thread that owns every link, while the public
 * calls only change shared state under the mutex and write to the wake pipe. Each round, the
 * thread takes the mode and pending cuts, sends the pieces whose delay is over, and drops finished
 * or broken links. It then polls the wake pipe, the listener and each socket until the next piece
 * is due. Each read becomes a piece stamped with its due time; passOn sends pieces in order once
 * due.
 */
#include "LinkRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one side and not yet passed on, at most, before that side is read again.
constexpr std::size_t MaxHeld = 1 << 20;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// TCP_NODELAY turns off Nagle's algorithm, so a small piece leaves at its due time instead of
// waiting to be merged with later data.
void setNonBlocking(int socket)
{
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Connects while still blocking and only then switches to non-blocking; -1 on failure, after which
// callers mark the link broken.
int connectTo(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    // On the loopback interface a connection is made or refused at once.
    if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    setNonBlocking(s);
    return s;
}

// One direction of a link: what was read from one side, each piece due at the other side after
// the delay. An empty piece stands for the end of the data.
struct Direction
{
    struct Piece
    {
        std::string data;
        Clock::time_point due;
    };
    // Pieces in the order read; held counts the bytes of data pieces not yet fully sent, and drops
    // only when a whole piece is gone.
    std::deque<Piece> pieces;
    std::size_t held = 0;
    // Bytes of the front piece already sent, kept across partial sends so the next send resumes
    // there.
    std::size_t sentOfFirst = 0;
    bool readEnded = false;
    bool ended = false; // the end was passed on
};

// Owns both sockets: dropping a Link from the list closes them.
struct Link
{
    int client = -1;
    int server = -1; // -1 until connected onward
    Direction up;    // client to server
    Direction down;  // server to client
    // Set on a read or send error or a failed connect; the link is dropped in the same round's
    // clean-up.
    bool broken = false;

    ~Link()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

} // namespace

struct LinkRelay::State
{
    int targetPort = 0;
    std::chrono::milliseconds delay{0};
    int listener = -1;
    int port = 0;
    // Self-pipe, non-blocking: a full pipe already means a wake-up is pending, so a failed write
    // there loses nothing.
    int wake[2] = {-1, -1};

    std::mutex mutex;
    Mode mode = Mode::Forward; // guarded by mutex
    int cuts = 0;              // guarded by mutex: cut requests not yet carried out
    bool stopping = false;     // guarded by mutex
    // Atomic so that linkCount can read it from other threads without the mutex.
    std::atomic<int> links{0};

    std::thread thread;

    void wakeUp()
    {
        const char byte = 0;
        while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }

    void run();
    void readFrom(Link &link, int from, Direction &direction);
    void passOn(Link &link, int to, Direction &direction, Clock::time_point now);
};

// One recv per readiness. A return of zero queues an empty piece due after the delay, so the
// half-close lags like the data: with a 100 ms delay, data at 0 ms and an end at 5 ms, the
// shutdown goes out at about 105 ms.
void LinkRelay::State::readFrom(Link &link, int from, Direction &direction)
{
    if (direction.readEnded)
        return;
    char buffer[64 * 1024];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n < 0) {
        link.broken = true;
        return;
    }
    if (n == 0) {
        direction.readEnded = true;
        direction.pieces.push_back({std::string(), Clock::now() + delay});
        return;
    }
    direction.held += std::size_t(n);
    direction.pieces.push_back({std::string(buffer, std::size_t(n)), Clock::now() + delay});
}

// Stops at the first piece not yet due, at EAGAIN, or after a partial send; the rest waits for
// POLLOUT in a later round.
void LinkRelay::State::passOn(Link &link, int to, Direction &direction, Clock::time_point now)
{
    while (!direction.pieces.empty() && direction.pieces.front().due <= now) {
        Direction::Piece &piece = direction.pieces.front();
        if (piece.data.empty()) {
            ::shutdown(to, SHUT_WR);
            direction.ended = true;
            direction.pieces.pop_front();
            continue;
        }
        const ssize_t n = ::send(to, piece.data.data() + direction.sentOfFirst,
                                 piece.data.size() - direction.sentOfFirst, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // The far side is gone: so is the near one.
            link.broken = true;
            return;
        }
        direction.sentOfFirst += std::size_t(n);
        if (direction.sentOfFirst < piece.data.size())
            return;
        direction.held -= piece.data.size();
        direction.sentOfFirst = 0;
        direction.pieces.pop_front();
    }
}

void LinkRelay::State::run()
{
    std::list<Link> active;
    for (;;) {
        Mode current;
        int cutsNow;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                break;
            current = mode;
            cutsNow = cuts;
            cuts = 0;
        }
        // Several cut requests taken in one round act as one; shutdown ends both connections
        // before clear closes the descriptors.
        if (cutsNow > 0) {
            for (Link &link : active) {
                ::shutdown(link.client, SHUT_RDWR);
                if (link.server >= 0)
                    ::shutdown(link.server, SHUT_RDWR);
            }
            active.clear();
        }
        const bool forward = current == Mode::Forward;
        const Clock::time_point now = Clock::now();

        // In Silent mode nothing is sent or connected and no link socket is watched below, so held
        // data stays queued until Forward returns.
        if (forward) {
            for (Link &link : active) {
                // A link accepted while silent has no server yet and is connected here in its
                // first forward round.
                if (link.server < 0) {
                    link.server = connectTo(targetPort);
                    if (link.server < 0)
                        link.broken = true;
                }
                if (link.broken)
                    continue;
                passOn(link, link.server, link.up, now);
                passOn(link, link.client, link.down, now);
            }
        }
        // A link is finished once both directions have passed on their end.
        active.remove_if([](const Link &link) { return link.broken || (link.up.ended && link.down.ended); });
        links = int(active.size());

        // What to wait for: a new connection, a wake-up, data to read, room to write, or the time
        // the next piece is due.
        std::vector<pollfd> watched;
        std::vector<Link *> owners;
        watched.push_back({wake[0], POLLIN, 0});
        owners.push_back(nullptr);
        // At MaxLinks the listener is not watched, so further connections wait in the listen
        // backlog.
        if (int(active.size()) < MaxLinks) {
            watched.push_back({listener, POLLIN, 0});
            owners.push_back(nullptr);
        }
        Clock::time_point nextDue = Clock::time_point::max();
        if (forward) {
            for (Link &link : active) {
                const auto watch = [&](int socket, Direction &readInto, Direction &writeFrom) {
                    short events = 0;
                    // Reading pauses while held has reached MaxHeld, which bounds a direction's
                    // buffer to MaxHeld plus one 64 KiB read.
                    if (!readInto.readEnded && readInto.held < MaxHeld)
                        events |= POLLIN;
                    // POLLOUT is asked for only once the front piece is due; otherwise its due
                    // time bounds the wait.
                    if (!writeFrom.pieces.empty()) {
                        if (writeFrom.pieces.front().due <= now)
                            events |= POLLOUT;
                        else
                            nextDue = std::min(nextDue, writeFrom.pieces.front().due);
                    }
                    if (events) {
                        watched.push_back({socket, events, 0});
                        owners.push_back(&link);
                    }
                };
                watch(link.client, link.up, link.down);
                watch(link.server, link.down, link.up);
            }
        }
        // The millisecond count rounds down, so one is added to avoid waking just before the due
        // time and spinning: 12.4 ms left gives 12, then 13. With nothing due, -1 waits for events
        // only.
        int timeout = -1;
        if (nextDue != Clock::time_point::max())
            timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - now).count() + 1));
        const int ready = ::poll(watched.data(), nfds_t(watched.size()), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;

        // Sending happens at the top of the next round; readiness to write only ends the wait.
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const pollfd &entry = watched[i];
            if (!entry.revents)
                continue;
            if (entry.fd == wake[0]) {
                char bytes[64];
                // Drains the pipe so that it stops reporting readable.
                while (::read(wake[0], bytes, sizeof bytes) > 0) {
                }
                continue;
            }
            if (entry.fd == listener) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                setNonBlocking(client);
                // std::list keeps earlier links in place, so the pointers in owners stay valid
                // while this loop adds links.
                Link &link = active.emplace_back();
                link.client = client;
                // A silent relay holds a new connection without reaching the server; the mode is
                // read again, as it may have changed while this round waited.
                bool forwardNow;
                {
                    // The mode is read again here rather than taken from this round's copy.
                    std::lock_guard<std::mutex> lock(mutex);
                    forwardNow = mode == Mode::Forward;
                }
                if (forwardNow) {
                    link.server = connectTo(targetPort);
                    if (link.server < 0)
                        link.broken = true;
                }
                continue;
            }
            Link &link = *owners[i];
            if (link.broken)
                continue;
            // Hang-up and error go to recv as well, which then reports the end or the failure.
            if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (entry.fd == link.client)
                    readFrom(link, link.client, link.up);
                else
                    readFrom(link, link.server, link.down);
            }
        }
    }
    // Closes every remaining socket before the thread ends.
    active.clear();
}

// Opens the pipe, then the listener on a free port, closing what was opened if a step fails. The
// thread starts last, once the port is known; it holds a reference into State, which the
// destructor keeps alive until join.
LinkRelay::LinkRelay(int targetPort, std::chrono::milliseconds delay) : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.targetPort = targetPort;
    s.delay = delay;
    if (::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("link relay: no pipe");
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any = loopback(0);
    if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        ::listen(s.listener, 16) != 0) {
        ::close(s.wake[0]);
        ::close(s.wake[1]);
        if (s.listener >= 0)
            ::close(s.listener);
        throw std::runtime_error("link relay: cannot listen on 127.0.0.1");
    }
    setNonBlocking(s.listener);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s.listener, reinterpret_cast<sockaddr *>(&bound), &length);
    s.port = ntohs(bound.sin_port);
    s.thread = std::thread([&s] { s.run(); });
}

// The flag is set under the mutex and then the wake-up is sent, so the thread sees it in its next
// round; the join comes before closing the descriptors the thread polls.
LinkRelay::~LinkRelay()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wakeUp();
    m_state->thread.join();
    ::close(m_state->listener);
    ::close(m_state->wake[0]);
    ::close(m_state->wake[1]);
}

int LinkRelay::port() const
{
    return m_state->port;
}

// The wake-up makes the thread leave poll and take the new mode at once.
void LinkRelay::setMode(Mode mode)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->mode = mode;
    }
    m_state->wakeUp();
}

void LinkRelay::cut()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->cuts;
    }
    m_state->wakeUp();
}

int LinkRelay::linkCount() const
{
    return m_state->links;
}
