#include "scout/coplay_run.hpp"

#include "core/diag.hpp"
#include "core/marked_line_tail.hpp"
#include "core/fs.hpp"
#include "platform/child_process.hpp"

namespace qivo::scout {

namespace {

// How long one wait for output lasts before the deadline is looked at again.
constexpr std::chrono::milliseconds kPollSlice{50};
// How much of the output is taken from the pipe at once.
constexpr std::size_t kReadChunk = 65536;

}  // namespace

std::vector<std::pair<std::string, std::string>> coplay_child_variables(const std::filesystem::path& library_path,
                                                                        std::optional<std::uint32_t> self_account,
                                                                        std::int64_t window,
                                                                        std::optional<std::int64_t> map_start) {
    std::vector<std::pair<std::string, std::string>> vars = {{"QIVO_COPLAY_DLL", library_path.string()},
                                                             {"QIVO_COPLAY_RECENT", std::to_string(window)}};
    if (self_account) vars.emplace_back("QIVO_COPLAY_SELF", std::to_string(*self_account));
    if (map_start) vars.emplace_back("QIVO_COPLAY_STARTED", std::to_string(*map_start));
    return vars;
}

Result<CoplayChildResult> run_coplay_child(const std::filesystem::path& library_path,
                                           std::optional<std::uint32_t> self_account, std::int64_t window,
                                           std::optional<std::int64_t> map_start,
                                           const std::optional<std::filesystem::path>& executable,
                                           std::chrono::milliseconds deadline, const Clock& clock,
                                           std::stop_token stop) {
    platform::ChildOptions options;
    if (executable) {
        options.program = *executable;
    } else {
        auto exe = current_exe();
        if (!exe) return fail("current_exe: " + exe.error());
        options.program = std::move(*exe);
    }
    options.env = coplay_child_variables(library_path, self_account, window, map_start);
    options.in = platform::ChildStream::Null;
    options.out = platform::ChildStream::Pipe;
    options.err = platform::ChildStream::Pipe;
    auto child = platform::ChildProcess::spawn(options);
    if (!child) return fail("spawn coplay child: " + child.error());

    // Both streams are read as they fill, so that neither pipe can stall the
    // child; standard error is read and dropped. The child is killed and
    // reaped by its owner on every way out.
    const Clock::Instant end = clock.now() + deadline;
    MarkedLineTail output(kCoplayMarker, kCoplayMaxChildOutput);
    std::string chunk, discarded;
    // Feeds what standard output holds now to the tail; whether it is open.
    const auto read_out = [&] {
        for (;;) {
            chunk.clear();
            const bool open = child->read_stdout_some(chunk, kReadChunk);
            output.feed(chunk);
            if (!open || chunk.size() < kReadChunk) return open;
        }
    };
    for (;;) {
        const bool out_open = read_out();
        child->read_stderr(discarded, 0);
        auto exited = child->try_wait();
        if (!exited) return fail("coplay child: wait failed: " + exited.error());
        if (*exited) {
            // Everything it wrote is in the pipe now; what it may have
            // started and left holding the stream is not waited for.
            if (out_open) read_out();
            break;
        }
        if (clock.now() >= end || stop.stop_requested()) {
            child->kill();
            child->wait();
            return fail("coplay child produced no result");
        }
        child->wait_readable(kPollSlice);
    }

    auto result = read_coplay_child_output(output.text());
    if (result) diag_line(coplay_read_summary(*result));
    return result;
}

}  // namespace qivo::scout
