#pragma once
// Processes from procfs. A process is named by the file name of its
// executable's full path (the target of /proc/<pid>/exe, or the first field
// of its command line when that link cannot be read), never by the
// 15-character `comm`.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/process_table.hpp"

namespace qivo::platform {

class ProcfsProcessTable final : public ProcessTable {
public:
    bool walk(const std::function<bool(const ProcessEntry&)>& visit) const override;
    std::optional<std::string> image_path(std::uint32_t pid) const override;
    // Linux cannot give another process an exit code: the process is ended
    // with SIGKILL (through a pidfd, so a recycled id is never hit), which
    // like the Windows call cannot be caught.
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override;
    // The check reads the executable of the process the pidfd holds, so the
    // process checked is the process signalled.
    bool terminate_if(std::uint32_t pid, const std::function<bool(const std::string&)>& still_wanted,
                      std::uint32_t exit_code) override;

private:
    // What walks keep of each process they saw, so that a walk reads one
    // link per process: its parent (as the system gave it at the first
    // sighting, the way a Windows snapshot keeps the id of a parent that
    // ended) and, for another user's process whose executable link is
    // closed, the name from its command line. Holds only the processes of
    // the last walk.
    struct Seen {
        std::uint32_t parent = 0;
        bool link_closed = false;
        std::string closed_name;
    };
    mutable std::mutex seen_mu_;
    mutable std::unordered_map<std::uint32_t, Seen> seen_;
};

// The part of a path after its last '/' or '\' (the whole text when it has
// neither).
std::string path_file_name(std::string_view path);

}  // namespace qivo::platform
