#pragma once
// The lens socket /lens/ws: who a connection is (role and flags, from the
// query and the peer address), the page connection that sends the snapshot
// and relays the hub's messages, the handling of a page's messages, and the
// remote viewers that receive the relay pictures.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lens/lens_page.hpp"

namespace qivo::app {
class App;
}
namespace qivo::game {
struct WsUpgrade;
}

namespace qivo::lens {

class LensHub;

// Largest message and largest frame on a lens socket (0x385000).
inline constexpr std::size_t LENS_WS_MAX_MESSAGE = 3'690'496;
inline constexpr std::size_t LENS_PAGE_ID_MAX = 64;
inline constexpr std::size_t LENS_CAMERA_LABELS_MAX = 32;
inline constexpr std::size_t LENS_CAMERA_LABEL_CHARS = 128;
// Page and remote viewer sockets open at once; one more upgrade is answered 503.
inline constexpr std::size_t LENS_MAX_PAGE_SESSIONS = 64;
inline constexpr std::size_t LENS_MAX_VIEWERS = 32;

// An IPv4 peer whose first octet is 127, or exactly "::1". An IPv4-mapped
// IPv6 address is not loopback here.
bool is_lens_loopback_peer(std::string_view peer_address);

// Who a page connection is.
struct LensPageParams {
    std::string page_id;  // empty: the query's was unusable, a fresh one is made
    std::string role;     // "popout", "preview", "vcam", "relay", "obs"
    bool preview_like = false;
    bool camera_source = false;
    bool relay_source = false;
    bool remote = false;
    // The era of the token the page was opened with.
    std::uint64_t token_era = 0;
};

// The page's role and flags from the query and the peer address; the page
// id is the query's when it has 1 to 64 bytes, else empty.
LensPageParams lens_page_params(const LensWsQuery& query, std::string_view peer_address);

// Serves one page connection on the runtime until it ends (counting,
// registration, snapshot, relaying, clean-up).
void serve_lens_page_socket(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up,
                            LensPageParams params);

// Serves one remote viewer until it leaves: relay pictures as received, the
// newest one each time the last write is done (the ones between are
// skipped); a write that takes longer than the hub's write bound ends it.
void serve_lens_viewer(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up,
                       std::uint64_t token_era);

// Reads and applies one text message of a page; invalid texts are dropped.
void handle_page_message(app::App& app, LensHub& hub, std::string_view text, std::string_view page_id,
                         bool preview_like, bool camera_source, bool relay_source);

// The first step of a page connection's clean-up.
void count_page_out(LensHub& hub, app::App& app, bool preview_like, bool popout);

// Tells the front end the pages now connected ("lens:pages").
void emit_lens_pages(const LensHub& hub, app::App& app);

// The snapshot a page receives first: the camera key, the lens catalogue,
// the lens settings, the consent and whether the camera is paused.
std::string lens_page_snapshot_text(app::App& app, const LensHub& hub);

// The camera labels as the hub keeps them: trimmed, no empty one, each cut
// to 128 characters, no repeat, at most 32.
std::vector<std::string> normalize_camera_labels(const std::vector<std::string>& labels);

}  // namespace qivo::lens
