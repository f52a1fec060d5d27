// arvset-delay-proxy: a TCP relay on the loopback interface that holds back every piece of data,
// in each direction, for a fixed time, so that a database server on this machine answers as one
// across a network would; it can also go silent or cut its links while it runs.
//
//   arvset-delay-proxy TARGET_PORT DELAY_MS LIFETIME_S
//
// It listens on 127.0.0.1 at a free port, which it prints on the first line of standard output,
// and relays each accepted connection to 127.0.0.1:TARGET_PORT. A round trip through it costs
// twice DELAY_MS more than without it. Lines on its standard input change the link:
//   silent    nothing passes either way and nothing is closed (a server that stopped answering)
//   forward   data passes again, what was held first
//   cut       both sides of every link are closed at once
// It ends by itself after LIFETIME_S seconds, when its standard input closes (the script that
// started it is gone), or on SIGTERM; it never listens on or connects to another address, and
// relays at most LinkRelay::MaxLinks connections at a time.

#include "LinkRelay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

int parsePositive(const char *text, int max)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > max)
        return -1;
    return int(value);
}

void command(LinkRelay &relay, const std::string &line)
{
    if (line == "silent")
        relay.setMode(LinkRelay::Mode::Silent);
    else if (line == "forward")
        relay.setMode(LinkRelay::Mode::Forward);
    else if (line == "cut")
        relay.cut();
    else if (!line.empty())
        std::fprintf(stderr, "arvset-delay-proxy: unknown command \"%s\" (silent, forward, cut)\n",
                     line.c_str());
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

    try {
        LinkRelay relay(target, std::chrono::milliseconds(delayMs));
        std::printf("%d\n", relay.port());
        std::fflush(stdout);

        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::seconds(lifetime);
        std::string line;
        while (Clock::now() < end) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            const int ready = ::poll(&input, 1, int(std::min<long long>(left, 1000)));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                break;
            if (byte == '\n') {
                command(relay, line);
                line.clear();
            } else if (line.size() < 64) {
                line += byte;
            }
        }
    } catch (const std::runtime_error &failure) {
        std::fprintf(stderr, "arvset-delay-proxy: %s\n", failure.what());
        return 1;
    }
    return 0;
}
