/*
 * Runs CCurl against a small HTTP server on the loopback address and checks the result code,
 * response code and body it hands back. The server object passes a connection to Serve, which
 * reads the request head, stores it under a mutex and answers by path; LastRequest lets a test see
 * what was sent. A fetch needs Init first, and a header is added before that.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Curl.h"
#include "support/LoopbackServer.h"

namespace {

// A small HTTP server on 127.0.0.1 that answers by path:
//   /hello     200 "hello" (and echoes the "X-Probe" header it got into "X-Seen")
//   /moved     302 to /hello
//   /big       200 with a body above the client's bound, length announced
//   /stream    the same body without a length, ended by closing
//   /silent    reads the request and says nothing
class TestHttpServer {
public:
    ~TestHttpServer()
    {
        // Serve appends to m_silent, so the server is stopped before the list is walked.
        m_server.Stop();
        for (int fd : m_silent)
            ::close(fd);
    }
    std::string Url(const char* path) const { return m_server.Url(path); }
    std::string LastRequest()
    {
        std::lock_guard lock(m_mutex);
        return m_lastRequest;
    }

private:
    void Serve(int fd)
    {
        std::string request;
        char buffer[4096];
        // The request head may arrive in pieces; the blank line marks its end. A closed connection
        // or an error also ends the loop, with whatever has come so far.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(m_mutex);
            m_lastRequest = request;
        }
        const std::string big(CCurl::kMaxReplySize + 4096, 'b');
        std::string reply;
        // rfind from position 0 matches only at the start. The space after the path keeps
        // "/hello2" from matching, so it gets the 404.
        if (request.rfind("GET /hello ", 0) == 0)
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
        else if (request.rfind("GET /moved ", 0) == 0)
            reply = "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
        else if (request.rfind("GET /big ", 0) == 0)
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\nConnection: close\r\n\r\n" + big;
        else if (request.rfind("GET /stream ", 0) == 0)
            reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
        else if (request.rfind("GET /silent ", 0) == 0) {
            // The socket stays open, so the client sees neither data nor an end and has to run
            // into its own time limit.
            m_silent.push_back(fd);
            return;
        } else
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        size_t sent = 0;
        while (sent < reply.size()) {
            // A client that refuses the body closes early; MSG_NOSIGNAL turns the SIGPIPE this
            // could raise into a failed send, which ends the loop.
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }

    std::vector<int> m_silent;
    std::mutex m_mutex;
    std::string m_lastRequest;
    // Declared last: members are built in order, so the mutex and the string Serve uses exist
    // before a connection can arrive.
    tarq_test::LoopbackServer m_server{[this](int fd) { Serve(fd); }};
};

TEST(Curl, FetchesFromTheLocalServerWithItsHeaders)
{
    // A proxy in the environment must not be used for a device query.
    setenv("http_proxy", "http://127.0.0.2:9", 1);
    TestHttpServer server;
    CCurl curl;
    ASSERT_EQ(curl.AddHeader("X-Probe: 42"), 1);
    ASSERT_EQ(curl.Init(), 0);
    // Old content must be replaced: appending would give "stalehello".
    std::string reply = "stale";
    EXPECT_EQ(curl.Get(server.Url("/hello").c_str(), reply), CURLE_OK) << curl.ErrorText();
    EXPECT_EQ(reply, "hello");
    EXPECT_EQ(curl.ResponseCode(), 200);
    EXPECT_NE(server.LastRequest().find("X-Probe: 42\r\n"), std::string::npos);
    unsetenv("http_proxy");
}

TEST(Curl, AnswersARedirectWithItsOwnReplyAndDoesNotFollowIt)
{
    TestHttpServer server;
    CCurl curl;
    ASSERT_EQ(curl.Init(), 0);
    std::string reply;
    EXPECT_EQ(curl.Get(server.Url("/moved").c_str(), reply), CURLE_OK) << curl.ErrorText();
    EXPECT_EQ(reply, "moved");
    EXPECT_EQ(curl.ResponseCode(), 302);
}

TEST(Curl, RefusesWhatIsNotABoundedReply)
{
    TestHttpServer server;
    CCurl curl;
    ASSERT_EQ(curl.Init(), 0);
    // An announced length is refused up front, while an unannounced one is noticed only as data
    // arrives, when the write callback stops the transfer.
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/big", CURLE_FILESIZE_EXCEEDED},
        {"/stream", CURLE_WRITE_ERROR},
        {"/silent", CURLE_OPERATION_TIMEDOUT},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(curl.Get(server.Url(c.path).c_str(), reply), c.result) << c.path;
        EXPECT_LE(reply.size(), CCurl::kMaxReplySize) << c.path;
        EXPECT_NE(reply, "hello") << c.path;
    }
    // Only HTTP is spoken, whatever address is given.
    std::string reply;
    EXPECT_EQ(curl.Get("file:///etc/hostname", reply), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(reply.empty());
}

TEST(Curl, WithoutAHandleOrAReplyNothingIsFetched)
{
    CCurl curl;
    std::string reply;
    EXPECT_NE(curl.Get("http://127.0.0.1:9/", reply), CURLE_OK);
    char data[4] = {'a', 'b', 'c', 'd'};
    // libcurl reads a count other than the 4 bytes offered as a write error, so 0 ends the
    // transfer.
    EXPECT_EQ(CCurl::WriteCallback(data, 1, 4, nullptr), 0u);
}

} // namespace
