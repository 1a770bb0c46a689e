#pragma once
// The test receiver (tests/fakes/framegate_receiver.cpp) as a second process:
// commands go to its standard input one line each, its answers come back a
// line each from its standard output.
#include <memory>
#include <optional>
#include <string>

namespace framegate::testing {

class ReceiverProcess {
public:
    ReceiverProcess();
    ~ReceiverProcess();
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    bool started() const;
    // Sends one command line.
    void send(const std::string& line);
    // The next answer line; nothing once the process closed its output.
    std::optional<std::string> readLine();
    // send() then readLine().
    std::optional<std::string> ask(const std::string& line);
    // Waits for the process to end; its exit code.
    int wait();
    // Ends the process at once, as a crash would.
    void kill();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The test receiver's path: beside the running test program.
std::string receiverPath();

}  // namespace framegate::testing
