/*
 * Plays a device that can be discovered: one thread sends announcement datagrams over UDP, another
 * answers HTTP requests one client at a time. Start opens each socket before the thread that uses
 * it, and Stop sets m_stop, joins the threads and only then closes the sockets. The threads wait
 * in short slices so that they notice m_stop soon. That flag is never cleared, so an object serves
 * for one run.
 */
#include "tolmdevice/TOLMDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tolmdevice {

namespace {

bool MakeAddress(const std::string& ip, uint16_t port, sockaddr_in* out)
{
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return ::inet_pton(AF_INET, ip.c_str(), &out->sin_addr) == 1;
}

// Returns a socket the caller must close, or -1 with nothing left open. Port 0 lets the system
// pick a free one.
int BoundSocket(int type, const std::string& ip, uint16_t port)
{
    sockaddr_in local{};
    if (!MakeAddress(ip, port, &local))
        return -1;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a new run bind the port while old connections on it are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A client that has gone just ends the sending; Serve closes the socket either way.
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

std::vector<uint8_t> MakeAnnouncement(const uint8_t content[16])
{
    std::vector<uint8_t> bytes{0xA5, 0xA6};
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) {
        bytes.push_back(content[i]);
        sum += content[i];
    }
    // The sum leaves out the two lead bytes and keeps its low 8 bits. The content Announce uses,
    // 0x30 to 0x3F, adds up to 0x378, so 0x78 is sent.
    bytes.push_back(static_cast<uint8_t>(sum));
    return bytes;
}

SimDevice::SimDevice(DeviceOptions options) : m_options(std::move(options)) {}

SimDevice::~SimDevice()
{
    Stop();
}

bool SimDevice::Start()
{
    // Bound to the device's address so that its datagrams come from there.
    m_udp = BoundSocket(SOCK_DGRAM, m_options.address, 0);
    if (m_udp < 0)
        return false;
    if (m_options.httpPort != 0) {
        m_listen = BoundSocket(SOCK_STREAM, m_options.address, m_options.httpPort);
        if (m_listen < 0 || ::listen(m_listen, 8) != 0) {
            // No thread runs yet, so Stop has nothing to join and just closes the sockets.
            Stop();
            return false;
        }
        m_server = std::thread(&SimDevice::Serve, this);
    }
    m_announcer = std::thread(&SimDevice::Announce, this);
    return true;
}

// May be called again, as the destructor does: joined threads are no longer joinable and closed
// descriptors are -1.
void SimDevice::Stop()
{
    m_stop = true;
    if (m_announcer.joinable())
        m_announcer.join();
    if (m_server.joinable())
        m_server.join();
    for (int* fd : {&m_udp, &m_listen}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SimDevice::Announce()
{
    sockaddr_in to{};
    if (!MakeAddress(m_options.announceTo, m_options.announcePort, &to))
        return;
    uint8_t content[16];
    for (int i = 0; i < 16; ++i)
        content[i] = static_cast<uint8_t>(0x30 + i);
    const std::vector<uint8_t> good = MakeAnnouncement(content);
    std::vector<uint8_t> shortOne(good.begin(), good.end() - 1);
    std::vector<uint8_t> badSum = good;
    // Adding 1 gives a wrong sum for any content, since even 255 wraps to 0.
    badSum.back() = static_cast<uint8_t>(badSum.back() + 1);
    const auto send = [&](const std::vector<uint8_t>& bytes) {
        ::sendto(m_udp, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    // A bound on the run, for a program left running by mistake.
    for (int round = 0; round < 100000 && !m_stop.load(); ++round) {
        // Faulty datagrams go out before the good one in each round, so a listener has to get past
        // them to find it.
        if (m_options.sendFaults) {
            send(shortOne);
            send(badSum);
        }
        send(good);
        // Sleeps in 10 ms slices to see m_stop early. The period is rounded up to whole slices, so
        // 55 takes six.
        for (int waited = 0; waited < m_options.periodMs && !m_stop.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SimDevice::Serve()
{
    while (!m_stop.load()) {
        pollfd pfd{m_listen, POLLIN, 0};
        // Waiting at most 20 ms here, instead of blocking in accept, is what lets Stop join this
        // thread.
        if (::poll(&pfd, 1, 20) <= 0)
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Read the request head, bounded in size and time.
        std::string request;
        char buffer[1024];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The head may arrive in pieces, so the search covers what has gathered so far. The limits
        // keep a slow client from holding the only server thread, and whatever came by then is
        // still answered.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
               std::chrono::steady_clock::now() < deadline && !m_stop.load()) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // The space after the path makes the match exact, so a longer path gets the 404.
        const bool known = request.rfind("GET /action/fpgaGet ", 0) == 0;
        const std::string body = known ? m_options.reply : std::string("not found");
        const std::string head = std::string(known ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                 "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        // Counted before the reply goes out, so a client that has its answer finds Queries()
        // already raised.
        if (known)
            ++m_queries;
        SendAll(client, head + body);
        ::close(client);
    }
}

uint16_t FindSharedPort(const std::vector<std::string>& addresses)
{
    for (int attempt = 0; attempt < 20 && !addresses.empty(); ++attempt) {
        // The system picks a port for the first address, and the loop below tries it on the
        // others. This socket stays open meanwhile, so the port remains taken until they are
        // tested; if one refuses it, another port is tried.
        const int first = BoundSocket(SOCK_STREAM, addresses[0], 0);
        if (first < 0)
            return 0;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(first, reinterpret_cast<sockaddr*>(&bound), &length);
        const uint16_t port = ntohs(bound.sin_port);
        bool free = true;
        for (size_t i = 1; i < addresses.size() && free; ++i) {
            const int other = BoundSocket(SOCK_STREAM, addresses[i], port);
            free = other >= 0;
            if (other >= 0)
                ::close(other);
        }
        ::close(first);
        if (free)
            return port;
    }
    return 0;
}

} // namespace tolmdevice
