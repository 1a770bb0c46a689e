#pragma once
// One transfer of the proxy-aware client on a libcurl handle: the request's
// options (route, proxy credentials, TLS verification, content decoding,
// time-outs, body caps) set on a handle of its agent, and the handle's
// outcome read back as an HttpResult. The blocking form performs the handle
// itself; the asynchronous form hands it to the I/O context's multi handle.
// Both go through this one set-up and this one reading.
#include <curl/curl.h>

#include <optional>

#include "app/proxy_client.hpp"

namespace qivo::app {

class HttpTransfer {
public:
    // `request` must outlive the transfer: the handle points into it.
    explicit HttpTransfer(const HttpRequest& request);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Takes a handle of the agent and sets its options; the failure to
    // report when the request was cancelled first or no handle could be had.
    std::optional<HttpError> start();
    CURL* handle() const { return handle_; }
    // The outcome of the finished handle, which goes back to its agent.
    HttpResult finish(CURLcode code);

    struct Sink;

private:
    void release();

    const HttpRequest& request_;
    CURL* handle_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char errbuf_[CURL_ERROR_SIZE] = {0};
    Sink* sink_ = nullptr;
};

}  // namespace qivo::app
