// The asynchronous form of the proxy-aware client: one libcurl multi handle
// per I/O context, driven by that context. libcurl says which sockets it
// waits on (each watched by an Asio descriptor) and when it next needs a
// call (an Asio timer); every call into the multi handle runs on one strand,
// so the context's threads never touch it at once. A transfer is set up and
// its outcome read by the same code as a blocking one (http_transfer.hpp);
// the callback is then posted to the context.
#include <utility>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "app/http_transfer.hpp"
#include "app/proxy_client.hpp"

namespace qivo::app {

namespace {

namespace asio = boost::asio;

// One request on its way: the request (the handle points into it), its
// transfer and the callback.
struct AsyncTransfer {
    AsyncTransfer(const HttpRequest& r, HttpCallback d) : request(r), transfer(request), done(std::move(d)) {}
    HttpRequest request;
    HttpTransfer transfer;
    HttpCallback done;
};

// A socket libcurl waits on. The descriptor never owns the socket: libcurl
// opens and closes it, and says so before it closes one.
struct Watch {
    Watch(asio::io_context& io, int fd) : descriptor(io, fd) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
    bool reading = false;
    bool writing = false;
    bool gone = false;
};

class CurlMultiService : public asio::execution_context::service {
public:
    using key_type = CurlMultiService;
    static asio::execution_context::id id;

    explicit CurlMultiService(asio::io_context& io)
        : asio::execution_context::service(io), io_(io), strand_(asio::make_strand(io)), timer_(io) {
        // The descriptors' reactor exists before this service, so it is shut
        // down after it: the watches leave it while it still runs.
        asio::posix::stream_descriptor reactor_first(io);
        multi_ = curl_multi_init();
        if (!multi_) return;
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiService::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiService::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }

    ~CurlMultiService() override { close_all(); }

    void shutdown() override { close_all(); }

    // Requests sent and not yet settled: their callback has not returned.
    std::size_t in_flight() const { return in_flight_.load(); }

    void add(std::unique_ptr<AsyncTransfer> job) {
        in_flight_.fetch_add(1);
        asio::post(strand_, [this, job = std::move(job)]() mutable {
            if (closed_) return;
            if (!multi_) {
                fail(std::move(job), HttpError{"Io", "the HTTP client could not start a transfer"});
                return;
            }
            if (auto refused = job->transfer.start()) {
                fail(std::move(job), std::move(*refused));
                return;
            }
            CURL* h = job->transfer.handle();
            curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlMultiService::on_close_socket);
            curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
            transfers_.emplace(h, std::move(job));
            if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
                auto it = transfers_.find(h);
                std::unique_ptr<AsyncTransfer> back = std::move(it->second);
                transfers_.erase(it);
                fail(std::move(back), HttpError{"Io", "the HTTP client could not start a transfer"});
            }
            // The multi handle asks for its first call through the timer.
        });
    }

private:
    void deliver(HttpCallback done, HttpResult result) {
        asio::post(io_, [this, done = std::move(done), result = std::move(result)]() mutable {
            if (done) done(std::move(result));
            done = nullptr;  // what the callback holds goes before the request counts as settled
            in_flight_.fetch_sub(1);
        });
    }

    void fail(std::unique_ptr<AsyncTransfer> job, HttpError error) {
        HttpCallback done = std::move(job->done);
        job.reset();
        deliver(std::move(done), std::unexpected(std::move(error)));
    }

    // Hands every finished transfer to its callback.
    void collect() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* h = msg->easy_handle;
            const CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi_, h);
            auto it = transfers_.find(h);
            if (it == transfers_.end()) continue;
            std::unique_ptr<AsyncTransfer> job = std::move(it->second);
            transfers_.erase(it);
            HttpResult result = job->transfer.finish(code);
            HttpCallback done = std::move(job->done);
            job.reset();
            deliver(std::move(done), std::move(result));
        }
    }

    void act(curl_socket_t fd, int events) {
        if (closed_) return;
        int running = 0;
        curl_multi_socket_action(multi_, fd, events, &running);
        collect();
    }

    void wait_on(curl_socket_t fd, const std::shared_ptr<Watch>& w, bool read) {
        const int flag = read ? CURL_POLL_IN : CURL_POLL_OUT;
        bool& busy = read ? w->reading : w->writing;
        if (w->gone || !(w->wanted & flag) || busy) return;
        busy = true;
        w->descriptor.async_wait(
            read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
            asio::bind_executor(strand_, [this, fd, w, read, flag](const boost::system::error_code& ec) {
                (read ? w->reading : w->writing) = false;
                if (ec || w->gone || !(w->wanted & flag)) return;
                act(fd, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                wait_on(fd, w, read);
            }));
    }

    // Stops watching a socket without closing it.
    void forget(curl_socket_t fd) {
        auto it = sockets_.find(fd);
        if (it == sockets_.end()) return;
        std::shared_ptr<Watch> w = std::move(it->second);
        sockets_.erase(it);
        w->gone = true;
        (void)w->descriptor.release();
    }

    // Called by libcurl, inside a call made on the strand.
    static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
        auto* self = static_cast<CurlMultiService*>(user);
        if (what == CURL_POLL_REMOVE) {
            self->forget(fd);
            return 0;
        }
        if (self->closed_) return 0;
        auto it = self->sockets_.find(fd);
        if (it == self->sockets_.end()) it = self->sockets_.emplace(fd, std::make_shared<Watch>(self->io_, fd)).first;
        std::shared_ptr<Watch> w = it->second;
        w->wanted = what;
        self->wait_on(fd, w, true);
        self->wait_on(fd, w, false);
        return 0;
    }

    static int on_close_socket(void* user, curl_socket_t fd) {
        static_cast<CurlMultiService*>(user)->forget(fd);
        return ::close(fd);
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto* self = static_cast<CurlMultiService*>(user);
        if (self->closed_) return 0;
        self->timer_.cancel();
        if (timeout_ms < 0) return 0;
        self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        self->timer_.async_wait(asio::bind_executor(self->strand_, [self](const boost::system::error_code& ec) {
            if (ec) return;
            self->act(CURL_SOCKET_TIMEOUT, 0);
        }));
        return 0;
    }

    // Ends every transfer without its callback: the context goes away.
    void close_all() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        for (auto& [h, job] : transfers_) {
            curl_multi_remove_handle(multi_, h);
            job->done = nullptr;
        }
        transfers_.clear();
        for (auto& [fd, w] : sockets_) {
            w->gone = true;
            (void)w->descriptor.release();
        }
        sockets_.clear();
        if (multi_) curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
    CURLM* multi_ = nullptr;
    bool closed_ = false;
    std::atomic<std::size_t> in_flight_{0};
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> sockets_;
    std::unordered_map<CURL*, std::unique_ptr<AsyncTransfer>> transfers_;
};

asio::execution_context::id CurlMultiService::id;

}  // namespace

std::size_t requests_in_flight(boost::asio::io_context& io) {
    return asio::use_service<CurlMultiService>(io).in_flight();
}

void HttpRequest::send_async(boost::asio::io_context& io, HttpCallback done) const {
    auto job = std::make_unique<AsyncTransfer>(*this, std::move(done));
    asio::use_service<CurlMultiService>(io).add(std::move(job));
}

}  // namespace qivo::app
