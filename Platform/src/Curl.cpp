/*
 * Fetches a URL over HTTP or HTTPS into a caller's string through one reusable libcurl easy
 * handle. AddHeader builds the request header list, Init creates and configures the handle, and
 * Get runs one blocking transfer, during which libcurl passes each piece of the body to
 * WriteCallback. Init must succeed before Get, and the first header must be added before Init,
 * which is where the list is attached to the handle.
 */
#include "Platform/Curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// libcurl's global set-up is not thread-safe; the first handle does it once.
void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CCurl::CCurl()
{
    std::memset(m_errorText, 0, sizeof(m_errorText));
}

CCurl::~CCurl()
{
    if (m_headers != nullptr)
        curl_slist_free_all(m_headers);
    if (m_handle != nullptr)
        curl_easy_cleanup(m_handle);
}

int CCurl::AddHeader(const char* line)
{
    // On failure the append returns null and leaves the old list intact, so m_headers is
    // overwritten only after the check.
    curl_slist* list = curl_slist_append(m_headers, line);
    if (list == nullptr)
        return 0;
    m_headers = list;
    return 1;
}

int CCurl::Init()
{
    GlobalInitOnce();
    if (m_handle != nullptr)
        curl_easy_cleanup(m_handle);
    m_handle = curl_easy_init();
    if (m_handle == nullptr)
        return 2;
    if (m_headers != nullptr)
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(m_handle, CURLOPT_HEADER, 0L);
    curl_easy_setopt(m_handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &CCurl::WriteCallback);
    // Devices sit on the local network: a proxy from the environment must not carry the
    // query elsewhere, and an address typed by the user only ever means HTTP.
    curl_easy_setopt(m_handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplySize));
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    return 0;
}

// Returns a CURLcode. An HTTP error status such as 404 still gives CURLE_OK, so callers must check
// m_responseCode too; it stays 0 when no response arrived.
int CCurl::Get(const char* url, std::string& reply)
{
    reply.clear();
    m_responseCode = 0;
    if (m_handle == nullptr)
        return CURLE_FAILED_INIT;
    m_reply.Text = &reply;
    CURLcode result = curl_easy_setopt(m_handle, CURLOPT_URL, url);
    if (result == CURLE_OK)
        result = curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_reply);
    if (result == CURLE_OK)
        result = curl_easy_perform(m_handle);
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &m_responseCode);
    // The string belongs to the caller, so the pointer must not outlive this call.
    m_reply.Text = nullptr;
    return result;
}

std::size_t CCurl::WriteCallback(char* data, std::size_t size, std::size_t count, void* reply)
{
    auto* sink = static_cast<Reply*>(reply);
    if (sink == nullptr || sink->Text == nullptr)
        return 0;
    const std::size_t bytes = size * count;
    // Clamping the size keeps the unsigned subtraction from wrapping. With Limit 100 and 90 bytes
    // held, a piece of 20 exceeds the 10 left; returning 0 then makes libcurl abort with a write
    // error.
    if (bytes > sink->Limit - std::min(sink->Limit, sink->Text->size()))
        return 0;
    sink->Text->append(data, bytes);
    return bytes;
}
