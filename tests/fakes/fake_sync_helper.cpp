// A stand-in for the outside sync helper tool. Started as the program starts
// the helper (argument 1: the output file, then the extra arguments), it
//   - appends "pid <id>", "cwd <folder>" and one "arg <text>" per argument to the file
//     named by QIVO_FAKE_HELPER_RECORD, then "done" once it has finished;
//   - copies the file named by QIVO_FAKE_HELPER_OUTPUT to the output file
//     (writes nothing when the variable is absent);
//   - sleeps QIVO_FAKE_HELPER_SLEEP_MS milliseconds;
//   - exits with QIVO_FAKE_HELPER_EXIT (default 0).
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* record = std::getenv("QIVO_FAKE_HELPER_RECORD");
    std::ofstream log;
    if (record) {
        log.open(record, std::ios::app);
        char cwd[PATH_MAX];
        log << "pid " << ::getpid() << "\n";
        log << "cwd " << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (int i = 1; i < argc; ++i) log << "arg " << argv[i] << "\n";
        log.flush();
    }
    if (const char* source = std::getenv("QIVO_FAKE_HELPER_OUTPUT"); source && argc > 1) {
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(argv[1], std::ios::binary | std::ios::trunc) << bytes;
    }
    if (const char* ms = std::getenv("QIVO_FAKE_HELPER_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
    if (record) log << "done\n";
    const char* code = std::getenv("QIVO_FAKE_HELPER_EXIT");
    return code ? std::atoi(code) : 0;
}
