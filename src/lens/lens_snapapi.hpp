#pragma once
// The Camera Kit request proxy: the lens page posts its lens-group lookup to
// "/lens/snapapi/<method>" on the local server and the program forwards that
// one call to the Camera Kit API, with its own origin, the user's proxy
// settings and a time-out, and hands the answer back byte for byte.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/network_commands.hpp"
#include "core/result.hpp"
#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

class LensHub;

// The one method forwarded.
inline constexpr std::string_view kSnapGetGroupMethod = "com.snap.camerakit.v3.Lenses/GetGroup";
// A reply body is cut here.
inline constexpr std::size_t kSnapReplyBodyLimit = 8 * 1024 * 1024;

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct SnapApiRequest {
    std::string method;
    HeaderPairs headers;  // names in lower case, in the order received
    bool has_content_type = false;
    std::string origin;  // "http://localhost:<port>"
    std::string body;
};

struct SnapApiReply {
    std::uint16_t status = 0;
    HeaderPairs headers;  // "content-type" and "grpc-…", names in lower case
    std::string body;
};

// Where the calls go: a built-in address, replaceable for tests.
struct SnapApiEndpoint {
    std::string base = std::string(app::kCameraKitApiBase);
    std::chrono::milliseconds timeout{15'000};
};
SnapApiEndpoint snap_api_endpoint();
void set_snap_api_endpoint(SnapApiEndpoint endpoint);

// Blocking: POSTs the request to "<base>/<method>". An error text when no
// answer came ("snap api unreachable: …") or its body could not be read
// ("snap api read failed: …"); any HTTP answer is a reply.
Result<SnapApiReply> forward_snap_api_call(SnapApiRequest request);

// Header filters of the forwarded request.
bool is_forwardable_request_header(std::string_view lower_name);
bool forwardable_header_value(std::string_view value);

// POST and OPTIONS "/lens/snapapi/*method".
game::Router snapapi_routes(app::App& app, std::shared_ptr<LensHub> hub);

}  // namespace qivo::lens
