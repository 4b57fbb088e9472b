#pragma once
// One HTTPS request of the cloud client on libcurl: https only, the host led
// by the host-name seam (TLS still checks the name), the board's CA bundle,
// peer and host verification on.
#include "fxcore/net/cloud/response_sink.h"

#include <cstddef>
#include <curl/curl.h>

// Stack of the threads that make these requests: libcurl with OpenSSL's
// handshake needs far more than 8 KiB on a 64-bit system.
constexpr std::size_t kCloudTaskStack = 256 * 1024;

class CloudRequest {
public:
    enum OpenResult { kOpened = 0, kBadUrl, kNotHttps, kHostRefused, kNoHandle };

    CloudRequest() = default;
    ~CloudRequest();
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    // Prepares a request of url with a total and a connect time-out in seconds
    // (0: none). Anything but kOpened leaves the request unusable.
    OpenResult Open(const char* url, long timeout_s, long connect_timeout_s);
    void Header(const char* line);
    // "Authorization: Bearer %s" with a copy of the current access token; false without one.
    bool Bearer();
    // The response goes to sink, emptied before every Perform.
    void SinkTo(ResponseSink* sink);
    // The relaxed certificate check of the cloud service access.
    void RelaxedVerify();
    CURL* handle() { return curl_; }
    // Runs it; *http gets the response code (0 without an answer).
    CURLcode Perform(long* http);

    // The libcurl result that stands for an Open failure.
    static CURLcode OpenCode(OpenResult r);
    // libcurl's text for a result.
    static const char* Text(CURLcode code) { return curl_easy_strerror(code); }

private:
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    curl_slist* resolve_ = nullptr;
    ResponseSink* sink_ = nullptr;
};
