#pragma once
// One running instance per data folder. The first start listens on an
// abstract Unix socket named from a hash of the data folder; a later start
// connects, hands over its command line and working folder, and exits.
// Only a peer of the same user is accepted.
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

    enum class Outcome { Primary, HandedOver };

    // Becomes the primary instance (and calls `handler` for every later
    // start, on the listener's thread) or hands `args` and `cwd` to the
    // running one.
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
