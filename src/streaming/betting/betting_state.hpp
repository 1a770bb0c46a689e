#pragma once
// The chat betting markets' runtime record, held by the streaming state
// (open markets, recent results, the death-this-round mark); its content
// comes with the markets.
namespace qivo::streaming::betting {

struct BettingState {};

}  // namespace qivo::streaming::betting
