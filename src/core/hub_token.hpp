#pragma once
// The access token of a hub's pages (the overlay, the lens pages, the deck
// devices): read, checked and renewed in one place, and the sockets opened
// with a token ended when a new one is put in use.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qivo {

class HubToken {
    struct State;

public:
    explicit HubToken(std::string token);
    HubToken(const HubToken&) = delete;
    HubToken& operator=(const HubToken&) = delete;

    std::string value() const;
    // Byte for byte, in constant time; an empty token accepts nothing.
    bool ok(std::string_view presented) const { return era_of(presented).has_value(); }
    // The era of the token in use when `presented` is it: what a socket
    // opened with it ties itself to.
    std::optional<std::uint64_t> era_of(std::string_view presented) const;
    // Puts `token` in use. A token other than the one in use begins a new
    // era: every tie to the old one is ended (its call runs on this thread,
    // outside the token's lock) before this returns.
    void set(std::string token);

    // A socket's tie to the token it was opened with; dropping it forgets it.
    class Tie {
    public:
        Tie(Tie&& other) noexcept;
        Tie& operator=(Tie&& other) noexcept;
        ~Tie();
        // Whether the token it was opened with is still the one in use.
        bool current() const;

    private:
        friend class HubToken;
        Tie(std::shared_ptr<State> state, std::uint64_t era, std::uint64_t id) : state_(std::move(state)), era_(era), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t era_ = 0;
        std::uint64_t id_ = 0;
    };
    // Ties a socket to `era`: `on_renewed` runs once when a new token is put
    // in use. None when that era has ended already (the socket is to end).
    std::optional<Tie> tie(std::uint64_t era, std::function<void()> on_renewed);

private:
    struct State {
        mutable std::mutex mu;
        std::string token;  // empty only when none could be made: accepts nothing
        std::uint64_t era = 1;
        std::uint64_t next_tie = 0;
        std::map<std::uint64_t, std::function<void()>> ties;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qivo
