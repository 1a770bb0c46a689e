// The Camera Kit request proxy end to end: the lens route on the real local
// server, forwarding to a plain-HTTP endpoint on 127.0.0.1.
#include "lens/lens_snapapi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sys/socket.h>

#include <thread>

#include "app/app.hpp"
#include "core/text.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "lens/lens_hub.hpp"
#include "lens_route_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/http_client.hpp"
#include "support/loopback_server.hpp"
#include "support/self_signed_tls_server.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;

const std::string kPath = "/lens/snapapi/com.snap.camerakit.v3.Lenses/GetGroup";

class SnapApiProxy : public ::testing::Test {
protected:
    SnapApiProxy() {
        server_.emplace(app_, hub_, &clock_);
        port_ = server_->port();
        point_at("http://127.0.0.1:" + std::to_string(upstream_.port()));
    }
    ~SnapApiProxy() override {
        server_.reset();
        app_.shutdown();
        set_snap_api_endpoint({});
    }

    void point_at(std::string base, std::chrono::milliseconds timeout = 15s) {
        set_snap_api_endpoint(SnapApiEndpoint{std::move(base), timeout});
    }

    // One request with the given header lines ("name: value\r\n" each).
    HttpReply send(const std::string& method, const std::string& target, const std::string& headers = {},
                   const std::string& body = {}) {
        testing::RawConnection conn(port_);
        EXPECT_TRUE(conn.connected());
        std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nConnection: close\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_TRUE(conn.send(req));
        auto reply = conn.read_reply(20s);
        EXPECT_TRUE(reply.has_value()) << method << " " << target;
        return reply.value_or(HttpReply{});
    }
    HttpReply post(const std::string& headers = {}, const std::string& body = {}, const std::string& query = "?token=tok") {
        return send("POST", kPath + query, headers, body);
    }

    void set_answer(testing::Reply r) {
        std::lock_guard lock(answer_mu_);
        answer_ = std::move(r);
    }

    static void expect_cors(const HttpReply& r) {
        EXPECT_EQ(r.header("access-control-allow-origin"), "*");
        EXPECT_EQ(r.header("access-control-expose-headers"), "grpc-status,grpc-message,content-type");
    }

    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", false);
    std::mutex answer_mu_;
    testing::Reply answer_ = testing::reply(200, "ok");
    testing::LoopbackHttpServer upstream_{[this](const testing::SeenRequest&) {
        std::lock_guard lock(answer_mu_);
        return answer_;
    }};
    ManualClock clock_;
    std::uint16_t port_ = 0;
    std::optional<LensRouteServer> server_;
};

TEST_F(SnapApiProxy, RefusalsCarryTheCrossOriginHeaders) {
    struct Case {
        std::string query;
        std::string path;
        unsigned status;
        std::string body;
        bool cors;
    };
    const Case cases[] = {
        {"?token=tok", kPath + "x", 404, "method not proxied", true},
        {"?token=tok", "/lens/snapapi/com.snap.camerakit.v3.Lenses/GetGroups", 404, "method not proxied", true},
        {"?token=TOK", kPath, 403, "invalid token", true},
        {"", kPath, 403, "invalid token", true},
        {"?token=tok&vcam=1&vcam=1", kPath, 400, "Failed to deserialize query string: duplicate field `vcam`", false},
    };
    for (const auto& c : cases) {
        auto r = send("POST", c.path + c.query);
        EXPECT_EQ(r.status, c.status) << c.path << c.query;
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        if (c.cors) expect_cors(r);
        else EXPECT_EQ(r.header("access-control-allow-origin"), "");
    }
    EXPECT_EQ(send("GET", kPath + "?token=tok").status, 405u);
    EXPECT_TRUE(upstream_.requests().empty());
}

TEST_F(SnapApiProxy, ForwardsTheAllowedHeadersAndPassesTheAnswerBack) {
    set_answer(testing::reply(401, "denied",
                             {{"grpc-status", "16"}, {"Grpc-Message", "nope"}, {"Set-Cookie", "a=b"}, {"Server", "x"}}));
    // The lens page's own origin (another one is refused before the route).
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    auto r = post("Origin: " + own + "\r\nReferer: " + own + "/lens\r\nCookie: s=1\r\n"
                  "Sec-Fetch-Mode: cors\r\nAuthorization: Bearer t\r\nX-Grpc-Web: 1\r\n"
                  "X-Snap-Client-User-Agent: ua\r\nX-Odd: caf\xC3\xA9\r\n",
                  std::string("\x00\x01grpc", 6));
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.body, "denied");
    EXPECT_EQ(r.header("grpc-status"), "16");
    EXPECT_EQ(r.header("grpc-message"), "nope");
    EXPECT_EQ(r.header("set-cookie"), "");
    EXPECT_EQ(r.header("server"), "");
    EXPECT_EQ(r.header("content-type"), "application/octet-stream");
    expect_cors(r);

    auto seen = upstream_.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& req = seen[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/com.snap.camerakit.v3.Lenses/GetGroup");
    EXPECT_EQ(req.body, std::string("\x00\x01grpc", 6));
    EXPECT_EQ(req.header("Origin"), "http://localhost:" + std::to_string(port_));
    EXPECT_EQ(req.header("Content-Type"), "application/grpc-web+proto");
    EXPECT_EQ(req.header("authorization"), "Bearer t");
    EXPECT_EQ(req.header("x-grpc-web"), "1");
    EXPECT_EQ(req.header("x-snap-client-user-agent"), "ua");
    for (const char* dropped : {"Referer", "Cookie", "Sec-Fetch-Mode", "X-Odd"})
        EXPECT_FALSE(req.header(dropped)) << dropped;
    int origins = 0;
    for (const auto& [name, value] : req.headers) origins += ascii_iequals(name, "origin");
    EXPECT_EQ(origins, 1);

    // An own content type is kept, once; the endpoint's own type comes back.
    set_answer(testing::reply(200, "fine", {{"Content-Type", "application/grpc-web+proto"}, {"grpc-status", "0"}}));
    r = post("Content-Type: application/grpc-web-text\r\n", "x");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/grpc-web+proto");
    const auto second = upstream_.requests().at(1);
    int types = 0;
    for (const auto& [name, value] : second.headers)
        if (ascii_iequals(name, "content-type")) {
            ++types;
            EXPECT_EQ(value, "application/grpc-web-text");
        }
    EXPECT_EQ(types, 1);
}

TEST_F(SnapApiProxy, ALargeReplyIsCutAtEightMebibytes) {
    set_answer(testing::reply(207, std::string(9 * 1024 * 1024, 'b')));
    auto r = post();
    EXPECT_EQ(r.status, 207u);
    EXPECT_EQ(r.body.size(), kSnapReplyBodyLimit);
}

TEST_F(SnapApiProxy, FailuresAnswer502WithWhatWentWrong) {
    // Nothing answers within the time-out.
    testing::SilentHttpServer silent;
    point_at(silent.url(), 300ms);
    auto r = post();
    EXPECT_EQ(r.status, 502u);
    EXPECT_TRUE(r.body.starts_with("snap api unreachable: ")) << r.body;
    expect_cors(r);

    // The head arrives, then nothing.
    testing::LoopbackServer stalling([](int fd) {
        (void)testing::read_until(fd, "\r\n\r\n");
        testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {
        }
    });
    point_at("http://127.0.0.1:" + std::to_string(stalling.port()), 300ms);
    r = post();
    EXPECT_EQ(r.status, 502u);
    EXPECT_TRUE(r.body.starts_with("snap api read failed: ")) << r.body;

    // A certificate that does not verify is no answer at all.
    testing::SelfSignedTlsServer tls;
    point_at("https://127.0.0.1:" + std::to_string(tls.port()), 5s);
    r = post();
    EXPECT_EQ(r.status, 502u);
    EXPECT_TRUE(r.body.starts_with("snap api unreachable: ")) << r.body;
    EXPECT_EQ(tls.handshakes(), 0u);
}

TEST_F(SnapApiProxy, PreflightEchoesPrintableRequestedHeaders) {
    const std::string fallback = "authorization,content-type,x-grpc-web,x-snap-client-user-agent";
    struct Case {
        std::string header_line;
        std::string allowed;
    };
    const Case cases[] = {
        {"Access-Control-Request-Headers: authorization,x-custom\r\n", "authorization,x-custom"},
        {"Access-Control-Request-Headers:\r\n", ""},
        {"Access-Control-Request-Headers: x-caf\xC3\xA9\r\n", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        auto r = send("OPTIONS", kPath, c.header_line);  // no token needed
        EXPECT_EQ(r.status, 204u) << c.header_line;
        EXPECT_EQ(r.header("access-control-allow-headers"), c.allowed) << c.header_line;
        EXPECT_EQ(r.header("access-control-allow-methods"), "POST,OPTIONS");
        EXPECT_EQ(r.header("access-control-max-age"), "600");
        EXPECT_EQ(r.body, "");
        expect_cors(r);
    }
}

}  // namespace
}  // namespace qivo::lens
