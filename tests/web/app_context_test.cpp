// The application context the shell is started with: the updater's feed and
// key, and a page policy that lets the pages reach only the program itself.
#include "web/app_context.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qivo::web {
namespace {

// The sources a directive of the policy allows, as its text after the name.
std::string directive(const std::string& policy, const std::string& name) {
    const auto at = policy.find(name + " ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    return policy.substr(start, policy.find(';', start) - start);
}

TEST(AppContext, CarriesTheUpdateFeedAndKeyAndKeepsConnectionsLocal) {
    auto ctx = generate_context();
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->updater.endpoints, std::vector<std::string>{std::string(kUpdateFeedUrl)});
    EXPECT_EQ(ctx->updater.public_key, kUpdatePublicKey);
    EXPECT_EQ(directive(ctx->content_security_policy, "connect-src"),
              "'self' http://127.0.0.1:* ws://127.0.0.1:*");
    EXPECT_EQ(directive(ctx->content_security_policy, "connect-src").find("https:"), std::string::npos);
    EXPECT_NE(directive(ctx->content_security_policy, "img-src").find("https:"), std::string::npos)
        << "pictures may still come from the web";
}

}  // namespace
}  // namespace qivo::web
