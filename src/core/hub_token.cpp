/*
 * Pairs the token with an era number that goes up at each change. A caller takes the era from
 * era_of and hands it to tie, and set ends the ties registered so far. Each Tie shares ownership
 * of the state, so it may outlive the HubToken.
 */
#include "core/hub_token.hpp"

#include <utility>
#include <vector>

#include "core/token.hpp"

namespace qivo {

HubToken::HubToken(std::string token) : state_(std::make_shared<State>()) { state_->token = std::move(token); }

std::string HubToken::value() const {
    std::lock_guard lock(state_->mu);
    return state_->token;
}

std::optional<std::uint64_t> HubToken::era_of(std::string_view presented) const {
    std::lock_guard lock(state_->mu);
    if (!token_matches(state_->token, presented)) return std::nullopt;
    return state_->era;
}

void HubToken::set(std::string token) {
    // Calls are moved out under the lock and run after its release: one that drops its Tie locks
    // this same non-recursive mutex.
    std::map<std::uint64_t, std::function<void()>> ended;
    {
        std::lock_guard lock(state_->mu);
        if (token == state_->token) return;
        state_->token = std::move(token);
        ++state_->era;
        ended.swap(state_->ties);
    }
    for (auto& [id, end] : ended)
        if (end) end();
}

std::optional<HubToken::Tie> HubToken::tie(std::uint64_t era, std::function<void()> on_renewed) {
    std::lock_guard lock(state_->mu);
    // If set moved the era from 1 to 2 since era_of, a tie to 1 is refused here.
    if (era != state_->era) return std::nullopt;
    const std::uint64_t id = ++state_->next_tie;
    state_->ties.emplace(id, std::move(on_renewed));
    return Tie(state_, era, id);
}

// Leaves other.state_ null, which the destructor takes as nothing to erase.
HubToken::Tie::Tie(Tie&& other) noexcept
    : state_(std::move(other.state_)), era_(other.era_), id_(other.id_) {}

HubToken::Tie& HubToken::Tie::operator=(Tie&& other) noexcept {
    if (this == &other) return *this;
    if (state_) {
        std::lock_guard lock(state_->mu);
        state_->ties.erase(id_);
    }
    state_ = std::move(other.state_);
    era_ = other.era_;
    id_ = other.id_;
    return *this;
}

HubToken::Tie::~Tie() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->ties.erase(id_);
}

bool HubToken::Tie::current() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mu);
    return state_->era == era_;
}

}  // namespace qivo
