#pragma once
// One running instance per data folder. The first start listens on an
// abstract Unix socket named from a hash of the data folder; a later start
// connects, hands over its command line and working folder, and exits.
// Only a peer of the same user is accepted, on both sides: the name can be
// guessed by anyone, so a later start hands over only to a listener of its
// own user that takes the start over; otherwise it starts on its own.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

class SingleInstance {
public:
    using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Alone: the name is held by a listener that is not a running instance
    // of this user (another user's process, or one that did not take the
    // start over); the program runs without the facility, and one line on
    // standard error says why.
    enum class Outcome { Primary, HandedOver, Alone };

    // Becomes the primary instance (and calls `handler` for every later
    // start, on the listener's thread), hands `args` and `cwd` to the
    // running one, or goes on alone (no instance object).
    static Result<std::pair<Outcome, std::unique_ptr<SingleInstance>>> acquire(
        const std::filesystem::path& data_dir, std::vector<std::string> args, std::string cwd, Handler handler);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The abstract socket name used for `data_dir` (without the leading NUL).
    static std::string socket_name(const std::filesystem::path& data_dir);

private:
    SingleInstance(int fd, Handler handler);
    void serve();

    int fd_;
    int wake_[2] = {-1, -1};
    Handler handler_;
    std::thread thread_;
};

}  // namespace qivo::platform
