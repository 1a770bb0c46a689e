#include "streaming/clients/ws_stream.hpp"

#include <boost/beast/ssl/ssl_stream.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qivo::streaming::chat {

namespace {

using TlsImpl = StreamImpl<beast::ssl_stream<net::ip::tcp::socket>>;

// The TLS context of one connection: the system's trust store (or the
// test's CA file) and peer verification.
std::optional<net::ssl::context> client_tls_context(const WsOptions& options) {
    net::ssl::context ctx(net::ssl::context::tls_client);
    error_code ec;
    if (options.ca_file.empty())
        ctx.set_default_verify_paths(ec);
    else
        ctx.load_verify_file(options.ca_file, ec);
    if (ec) return std::nullopt;
    ctx.set_verify_mode(net::ssl::verify_peer, ec);
    if (ec) return std::nullopt;
    return ctx;
}

// SNI for a host name (never for an IP literal) and the name or address the
// certificate must carry.
bool configure_peer_check(SSL* ssl, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    error_code ec;
    (void)net::ip::make_address(host, ec);
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1)
        return false;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

}  // namespace

std::optional<WsConnection> open_tls(const WsUrl& url, WsOptions options) {
    auto tls = client_tls_context(options);
    if (!tls) return std::nullopt;
    return open_stream<TlsImpl>(url, std::move(options), [&](TlsImpl& impl, app::TcpSocket socket, SteadyTime deadline) {
        impl.tls = std::move(tls);
        impl.attach(std::move(socket), *impl.tls);
        if (!configure_peer_check(impl.ws->next_layer().native_handle(), url.host)) {
            impl.shut();
            return false;
        }
        return impl.handshake_step(deadline, [&](StepDone done) {
            impl.ws->next_layer().async_handshake(net::ssl::stream_base::client, done);
        });
    });
}

}  // namespace qivo::streaming::chat
