// arvset-delay-proxy: a TCP relay on the loopback interface that holds back every piece of data,
// in each direction, for a fixed time, so that a database server on this machine answers as one
// across a network would.
//
//   arvset-delay-proxy TARGET_PORT DELAY_MS LIFETIME_S
//
// It listens on 127.0.0.1 at a free port, which it prints on the first line of standard output,
// and relays each accepted connection to 127.0.0.1:TARGET_PORT. A round trip through it costs
// twice DELAY_MS more than without it. It ends by itself after LIFETIME_S seconds, when its
// standard input closes (the script that started it is gone), or on SIGTERM; it never listens on
// or connects to another address, and relays at most MaxConnections connections at a time.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MaxConnections = 64;
std::atomic<int> OpenConnections{0};

// Both sockets of one relayed connection; closed when both directions have ended.
struct Link
{
    int client = -1;
    int server = -1;
    ~Link()
    {
        ::close(client);
        ::close(server);
        --OpenConnections;
    }
};

// Data read from one socket, each piece due at the other after the delay. An empty piece stands
// for the end of the data.
class DelayedPipe
{
public:
    void push(std::string data, Clock::time_point due)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pieces.push_back({std::move(data), due});
        }
        m_ready.notify_one();
    }

    // Waits for the oldest piece and for its time; false at the end of the data.
    bool pop(std::string &data)
    {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_pieces.empty(); });
            piece = std::move(m_pieces.front());
            m_pieces.pop_front();
        }
        std::this_thread::sleep_until(piece.due);
        data = std::move(piece.data);
        return !data.empty();
    }

private:
    struct Piece
    {
        std::string data;
        Clock::time_point due;
    };
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Piece> m_pieces;
};

bool sendAll(int socket, const std::string &data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

// One direction: a reader that stamps what arrives, and a writer that passes it on when due.
void relay(const std::shared_ptr<Link> &link, int from, int to, std::chrono::milliseconds delay)
{
    auto pipe = std::make_shared<DelayedPipe>();
    std::thread([link, pipe, to] {
        std::string data;
        while (pipe->pop(data))
            if (!sendAll(to, data)) {
                // The far side is gone: so is the near one.
                ::shutdown(link->client, SHUT_RDWR);
                ::shutdown(link->server, SHUT_RDWR);
                return;
            }
        ::shutdown(to, SHUT_WR);
    }).detach();
    std::thread([link, pipe, from, delay] {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pipe->push(std::string(buffer.data(), std::size_t(n)), Clock::now() + delay);
        }
        pipe->push(std::string(), Clock::now() + delay);
    }).detach();
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectToTarget(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void noDelay(int socket)
{
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int parsePositive(const char *text, int max)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > max)
        return -1;
    return int(value);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: arvset-delay-proxy TARGET_PORT DELAY_MS LIFETIME_S\n");
        return 2;
    }
    const int target = parsePositive(argv[1], 65535);
    const int delayMs = parsePositive(argv[2], 10000);
    const int lifetime = parsePositive(argv[3], 24 * 3600);
    if (target <= 0 || delayMs < 0 || lifetime <= 0) {
        std::fprintf(stderr,
                     "arvset-delay-proxy: TARGET_PORT 1-65535, DELAY_MS 0-10000, LIFETIME_S 1-86400\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in any = loopback(0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("arvset-delay-proxy: listen on 127.0.0.1");
        return 1;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length);
    std::printf("%d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    const auto end = Clock::now() + std::chrono::seconds(lifetime);
    const std::chrono::milliseconds delay(delayMs);
    while (Clock::now() < end) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        const int ready = ::poll(watched, 2, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (watched[1].revents) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        if (!(watched[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (OpenConnections >= MaxConnections) {
            ::close(client);
            continue;
        }
        const int server = connectToTarget(target);
        if (server < 0) {
            ::close(client);
            continue;
        }
        noDelay(client);
        noDelay(server);
        ++OpenConnections;
        auto link = std::make_shared<Link>();
        link->client = client;
        link->server = server;
        relay(link, client, server, delay);
        relay(link, server, client, delay);
    }
    std::fflush(stdout);
    // Relay threads are detached: the process ends with them.
    std::_Exit(0);
}
