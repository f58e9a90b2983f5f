// A UDP relay for network tests: forwards datagrams between one joiner and
// the host on the loopback address, dropping 5 % and holding others back so
// that they arrive late and out of order.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace testsupport {

// Datagrams reaching sock_ come from the joiner and leave through up_ for the host; replies arrive
// on up_ and go back through sock_. One background thread does the forwarding, while callers read
// the port and the two atomic counters. Each datagram that survives the roll passes through the
// held list, even with a delay of zero.
class LossyRelay {
public:
    explicit LossyRelay(uint16_t hostPort) : hostPort_(hostPort) {
        sock_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        up_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0 for both binds, so the system picks free ones and getsockname has to
        // ask which port sock_ got.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::bind(up_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the sockets and port_ are ready for run().
        thread_ = std::thread([this] { run(); });
    }
    ~LossyRelay() {
        // The join must come before the closes, or run() could still use closed descriptors; the 1
        // ms poll timeout keeps the wait short.
        stop_ = true;
        thread_.join();
        ::close(sock_);
        ::close(up_);
    }
    uint16_t port() const { return port_; }
    int dropped() const { return dropped_; }
    int delayed() const { return delayed_; }

private:
    struct Held { std::vector<uint8_t> data; bool toHost; std::chrono::steady_clock::time_point due; };

    void run() {
        // The fixed seed repeats the sequence of rolls, but which datagram meets which roll still
        // depends on arrival order.
        std::mt19937 rng(1234);
        sockaddr_in host{};
        host.sin_family = AF_INET;
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.sin_port = htons(hostPort_);
        sockaddr_in joiner{};
        bool haveJoiner = false;
        std::deque<Held> held;
        uint8_t buf[2048];
        while (!stop_) {
            pollfd fds[2] = {{sock_, POLLIN, 0}, {up_, POLLIN, 0}};
            ::poll(fds, 2, 1);
            auto now = std::chrono::steady_clock::now();
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
                if (n <= 0) continue;
                bool toHost = i == 0;
                // Replies go to the latest sender, which is noted even when its datagram is then
                // dropped.
                if (toHost) { joiner = from; haveJoiner = true; }
                int roll = static_cast<int>(rng() % 100);
                if (roll < 5) { ++dropped_; continue; }
                // Rolls 0-4 were dropped above, 5-24 wait 1 to 8 ms, and 25-99 are due at once and
                // leave in this same pass. A datagram rolled 12 and held 8 ms is overtaken by one
                // rolled 60 that arrives 2 ms later.
                auto delay = roll < 25 ? std::chrono::milliseconds(1 + rng() % 8) : std::chrono::milliseconds(0);
                if (delay.count()) ++delayed_;
                held.push_back({std::vector<uint8_t>(buf, buf + n), toHost, now + delay});
            }
            for (auto it = held.begin(); it != held.end();) {
                if (it->due > now) { ++it; continue; }
                if (it->toHost) ::sendto(up_, it->data.data(), it->data.size(), 0, reinterpret_cast<sockaddr *>(&host), sizeof host);
                else if (haveJoiner) ::sendto(sock_, it->data.data(), it->data.size(), 0, reinterpret_cast<sockaddr *>(&joiner), sizeof joiner);
                it = held.erase(it);
            }
        }
    }

    uint16_t hostPort_, port_ = 0;
    int sock_ = -1, up_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0}, delayed_{0};
    std::thread thread_;
};

} // namespace testsupport
