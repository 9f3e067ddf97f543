#pragma once
#include <cstddef>
#include <string>

typedef void CURL;
struct curl_slist;

// An HTTP client handle for queries to devices: no redirects, no proxy, plain HTTP(S) only,
// a bounded reply and a bounded time per request.
class CCurl {
public:
    static constexpr int kConnectTimeoutSeconds = 500;
    static constexpr long kTimeoutMs = 2000;
    static constexpr std::size_t kMaxReplySize = 1 << 20;

    CCurl();
    virtual ~CCurl();
    CCurl(const CCurl&) = delete;
    CCurl& operator=(const CCurl&) = delete;

    // Appends a request header line ("Name: value"); before Init. 0 when it cannot be added.
    int AddHeader(const char* line);
    // Makes the handle: 0, or 2 when libcurl gives none.
    int Init();
    // One GET of url into reply (cleared first). The libcurl result: CURLE_OK (0) for every
    // completed transfer, whatever its status (a redirect is not followed: its own body is
    // the reply, its status in ResponseCode); a reply above kMaxReplySize a write or size
    // error (reply keeps what fitted), a server that stays silent CURLE_OPERATION_TIMEDOUT.
    int Get(const char* url, std::string& reply);

    const char* ErrorText() const { return m_errorText; }
    // The HTTP status of the last request, 0 when none came.
    long ResponseCode() const { return m_responseCode; }

    // Appends size x count bytes to the reply it is given; 0 (which ends the transfer with a
    // write error) without a reply or when the reply would pass its bound.
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* reply);

private:
    struct Reply {
        std::string* Text = nullptr;
        std::size_t Limit = kMaxReplySize;
    };

    char m_errorText[257];
    int m_connectTimeout = kConnectTimeoutSeconds;
    curl_slist* m_headers = nullptr;
    CURL* m_handle = nullptr;
    Reply m_reply;
    long m_responseCode = 0;
};
