// HTTPS requests of the cloud client.
#include "fxcore/net/cloud/cloud_request.h"

#include "fxcore/net/cloud/lu_cloud_api.h"
#include "platform/board/board_path.h"
#include "platform/hostnames/host_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

// Wraps one libcurl easy handle from URL check to result. Open parses the URL, refuses anything
// but https, asks the host-name seam about the host and only then creates the handle, so the other
// calls that use the handle must follow a kOpened result. Headers pile up in a list that is handed
// over in Perform, which may be repeated for a retry. The sink is borrowed and must outlive the
// transfers.
std::once_flag s_Global;

// Scheme, host and port of url; false when it does not parse.
bool s_Split(const char* url, std::string* scheme, std::string* host, long* port)
{
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        *scheme = part;
        curl_free(part);
    } else {
        ok = false;
    }
    if (ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        *host = part;
        curl_free(part);
    } else {
        ok = false;
    }
    // The default-port flag fills in 443 for an https URL that names no port, which the resolve
    // entry in Open needs.
    if (ok && curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        *port = std::strtol(part, nullptr, 10);
        curl_free(part);
    } else {
        ok = false;
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

// The handle goes first because it still points at both lists. Freeing a null list does nothing,
// so a request that was never opened can be destroyed too.
CloudRequest::~CloudRequest()
{
    if (curl_)
        curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(resolve_);
}

CloudRequest::OpenResult CloudRequest::Open(const char* url, long timeout_s, long connect_timeout_s)
{
    // Global set-up must happen once before any handle is made, even when several threads open
    // requests together.
    std::call_once(s_Global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::string scheme, host;
    long port = 0;
    if (!url || !s_Split(url, &scheme, &host, &port))
        return kBadUrl;
    if (strcasecmp(scheme.c_str(), "https") != 0)
        return kNotHttps;
    char addr[64];
    HostNamesAnswer where = HostNames_Lookup(host.c_str(), addr, sizeof addr);
    if (where == kHostNamesRefused)
        return kHostRefused;
    curl_ = curl_easy_init();
    if (!curl_)
        return kNoHandle;
    if (where == kHostNamesMapped) {
        // The entry reads host:port:address, with 443 as the port for a plain https URL. The URL
        // keeps the host name, so the certificate is still checked against the name and not the
        // address.
        std::string entry = host + ":" + std::to_string(port) + ":" + addr;
        resolve_ = curl_slist_append(resolve_, entry.c_str());
        curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
    }
    BoardPath ca("/etc/ssl/certs/ca-certificates.crt");
    curl_easy_setopt(curl_, CURLOPT_URL, url);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    if (timeout_s > 0)
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, timeout_s);
    if (connect_timeout_s > 0)
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    return kOpened;
}

void CloudRequest::Header(const char* line)
{
    headers_ = curl_slist_append(headers_, line);
}

bool CloudRequest::Bearer()
{
    std::string line = std::string("Authorization: Bearer ") + LuCloudApi_GetAccessToken();
    // sizeof counts the closing null, so the prefix is 22 characters; a line no longer than that
    // means the token was empty.
    bool have = line.size() > sizeof "Authorization: Bearer " - 1;
    if (have)
        Header(line.c_str());
    // The copy held the token: leave nothing of it behind.
    std::fill(line.begin(), line.end(), '\0');
    return have;
}

void CloudRequest::SinkTo(ResponseSink* sink)
{
    sink_ = sink;
    ResponseSink_Clear(sink);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, ResponseSink_Append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, sink);
}

void CloudRequest::RelaxedVerify()
{
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, LuCloudApi_SslCtxCallback);
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_DATA, nullptr);
}

CURLcode CloudRequest::Perform(long* http)
{
    if (headers_)
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    // Without this a retry would append its body to that of the attempt before.
    if (sink_)
        ResponseSink_Clear(sink_);
    // rc tells about the transfer, not the HTTP status: a 404 still gives CURLE_OK unless
    // fail-on-error was set through handle(), so callers need both values.
    CURLcode rc = curl_easy_perform(curl_);
    long code = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    if (http)
        *http = code;
    return rc;
}

CURLcode CloudRequest::OpenCode(OpenResult r)
{
    switch (r) {
    case kOpened:
        return CURLE_OK;
    case kBadUrl:
        return CURLE_URL_MALFORMAT;
    case kNotHttps:
        return CURLE_UNSUPPORTED_PROTOCOL;
    case kHostRefused:
        return CURLE_COULDNT_RESOLVE_HOST;
    // Of the results listed, just kNoHandle gets here.
    default:
        return CURLE_FAILED_INIT;
    }
}
