/*
 * Attaches the ledger and bet commands to the dispatcher under their wire names. A command with
 * arguments goes through bind_args, which gives its handler a typed record; one without takes only
 * the call context. The handlers keep no state: they pass the context's app to the betting code
 * and turn what comes back into a reply, with Answer for the ledger and app::to_reply for the
 * bets.
 */
#include "streaming/betting/ledger_commands.hpp"
#include "streaming/betting/manual_markets.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"

namespace qivo::streaming::commands {

void bind_betting_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;

    // The balance is passed on as given, with no range check at this level.
    bind_args<LedgerSetArgs>(d, "streaming_ledger_set", [](CallContext& c, LedgerSetArgs args) -> Reply {
        return Answer::value(betting::streaming_ledger_set(c.app(), args.viewer_key, args.balance));
    });
    // The result of the ban call is dropped, so the front end gets null whatever it returned.
    bind_args<LedgerBanArgs>(d, "streaming_ledger_ban", [](CallContext& c, LedgerBanArgs args) -> Reply {
        (void)betting::streaming_ledger_ban(c.app(), args.viewer_key, args.banned);
        return Answer::null();
    });
    // The row limit is fixed here and not read from the call, so the front end can't ask for a
    // longer history.
    bind_args<LedgerHistoryArgs>(d, "streaming_ledger_history", [](CallContext& c, LedgerHistoryArgs args) -> Reply {
        return Answer::value(betting::ledger_history(c.app(), args.viewer_key, betting::kLedgerHistoryRows));
    });
    d.bind("streaming_ledger_journal",
           [](CallContext& c) -> Reply { return Answer::value(betting::streaming_ledger_journal(c.app())); });
    d.bind("streaming_ledger_list",
           [](CallContext& c) -> Reply { return Answer::value(betting::streaming_ledger_list(c.app())); });
    d.bind("streaming_bet_state",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_state_command(c.app())); });
    bind_args<BetManualStartArgs>(d, "streaming_bet_manual_start", [](CallContext& c, BetManualStartArgs args) {
        return app::to_reply(betting::streaming_bet_manual_start(c.app(), args.id));
    });
    d.bind("streaming_bet_manual_lock",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_manual_lock(c.app())); });
    bind_args<BetManualResolveArgs>(d, "streaming_bet_manual_resolve", [](CallContext& c, BetManualResolveArgs args) {
        return app::to_reply(betting::streaming_bet_manual_resolve(c.app(), args.option));
    });
    d.bind("streaming_bet_manual_cancel",
           [](CallContext& c) -> Reply { return app::to_reply(betting::streaming_bet_manual_cancel(c.app())); });
    bind_args<BetCancelMarketArgs>(d, "streaming_bet_cancel_market", [](CallContext& c, BetCancelMarketArgs args) {
        return app::to_reply(betting::streaming_bet_cancel_market(c.app(), args.id));
    });
}

}  // namespace qivo::streaming::commands
