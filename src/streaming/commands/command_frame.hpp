#pragma once
// How a streaming command with an argument record is bound: its handler
// decodes `args` by the record's reader, then runs the body. A decoding
// failure answers the dispatcher's "invalid args" text and the body never
// starts; the body's own failure text goes to the front end unchanged.
//
//     bind_args<LedgerSetArgs>(d, "streaming_ledger_set",
//         [](app::CallContext& c, LedgerSetArgs args) -> app::Reply { ... });
//
// For a command whose record may be left out (absent or null), `Args` is a
// std::optional of the record and the body receives none then.
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/dispatcher.hpp"

namespace qivo::streaming::commands {

namespace detail {
template <class T>
struct optional_record : std::false_type {
    using type = T;
};
template <class T>
struct optional_record<std::optional<T>> : std::true_type {
    using type = T;
};
}  // namespace detail

// The key the argument record travels under.
inline constexpr std::string_view kArgsKey = "args";

template <class Args, class Body>
bool bind_args(app::Dispatcher& d, std::string_view name, Body body) {
    return d.bind(name, [body = std::move(body)](app::CallContext& c) -> app::Reply {
        using Record = typename detail::optional_record<Args>::type;
        Result<Args> args = [&] {
            if constexpr (detail::optional_record<Args>::value)
                return c.optional_record<Record>(kArgsKey);
            else
                return c.record<Record>(kArgsKey);
        }();
        if (!args) return fail(std::move(args.error()));
        return body(c, std::move(*args));
    });
}

// Binds every streaming command that takes an argument record, and the
// device-flow poll beside its begin.
void bind_streaming_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::commands
