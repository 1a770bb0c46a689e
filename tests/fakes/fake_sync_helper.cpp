// A stand-in for the outside sync helper tool. Started as the program starts
// the helper (argument 1: the output file, then the extra arguments), it
//   - appends "pid <id>", "cwd <folder>" and one "arg <text>" per argument to the file
//     named by QIVO_FAKE_HELPER_RECORD, then "done" once it has finished;
//   - copies the file named by QIVO_FAKE_HELPER_OUTPUT to the output file
//     (writes nothing when the variable is absent); for one match (extra
//     arguments given) with QIVO_FAKE_HELPER_OUTPUT_DIR set, copies
//     "<that folder>/<match id>.bin" instead when it exists;
//   - sleeps QIVO_FAKE_HELPER_SLEEP_MS milliseconds;
//   - exits with the first code listed in the file named by
//     QIVO_FAKE_HELPER_EXITS (and removes it from the list), else with
//     QIVO_FAKE_HELPER_EXIT (default 0). Runs are one at a time, so the list
//     is a script of consecutive runs.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The next scripted exit code, taken off the list.
bool next_scripted_exit(int& code) {
    const char* script = std::getenv("QIVO_FAKE_HELPER_EXITS");
    if (!script) return false;
    std::istringstream list(read_all(script));
    if (!(list >> code)) return false;
    std::string rest((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    std::ofstream(script, std::ios::binary | std::ios::trunc) << rest;
    return true;
}

}  // namespace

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
    std::string source = std::getenv("QIVO_FAKE_HELPER_OUTPUT") ? std::getenv("QIVO_FAKE_HELPER_OUTPUT") : "";
    if (const char* dir = std::getenv("QIVO_FAKE_HELPER_OUTPUT_DIR"); dir && argc > 2) {
        const std::string one = std::string(dir) + "/" + argv[2] + ".bin";
        if (std::filesystem::exists(one)) source = one;
    }
    if (!source.empty() && argc > 1) {
        // Copied by the system in one call: a file past the reader's cap is
        // large, and a byte-by-byte copy under the sanitizers outlasts the
        // helper's deadline on a loaded machine. No source gives an empty file.
        std::error_code ec;
        if (!std::filesystem::copy_file(source, argv[1], std::filesystem::copy_options::overwrite_existing, ec))
            std::ofstream(argv[1], std::ios::binary | std::ios::trunc);
    }
    if (const char* ms = std::getenv("QIVO_FAKE_HELPER_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
    if (record) log << "done\n";
    int code = 0;
    if (next_scripted_exit(code)) return code;
    const char* fixed = std::getenv("QIVO_FAKE_HELPER_EXIT");
    return fixed ? std::atoi(fixed) : 0;
}
