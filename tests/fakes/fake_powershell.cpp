// A stand-in for the script interpreter. Started as the program starts
// PowerShell, with QIVO_FAKE_PS_DIR naming a folder, it
//   - writes its arguments, each followed by a NUL byte, to
//     "<folder>/run-<pid>.args" (whole, through a rename);
//   - picks its answer: the first "<name>.match" of the folder (in name
//     order) whose text the last argument contains gives <name>, else
//     "default";
//   - sleeps "<name>.sleep_ms" milliseconds when that file exists;
//   - prints "<name>.stdout" to standard output and "<name>.stderr" to
//     standard error (nothing for a missing file);
//   - writes "<folder>/run-<pid>.done" and exits with "<name>.exit" (0 when
//     that file is missing).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_whole(const fs::path& path, const std::string& bytes) {
    const fs::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << bytes;
    fs::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir_text = std::getenv("QIVO_FAKE_PS_DIR");
    if (!dir_text) return 2;
    const fs::path dir(dir_text);
    const std::string run = "run-" + std::to_string(::getpid());

    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += argv[i];
        args += '\0';
    }
    write_whole(dir / (run + ".args"), args);

    const std::string script = argc > 1 ? argv[argc - 1] : "";
    std::vector<fs::path> matches;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".match") matches.push_back(entry.path());
    std::sort(matches.begin(), matches.end());
    std::string name = "default";
    for (const auto& m : matches) {
        if (script.find(read_all(m)) != std::string::npos) {
            name = m.stem().string();
            break;
        }
    }

    if (fs::exists(dir / (name + ".sleep_ms")))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(read_all(dir / (name + ".sleep_ms")).c_str())));
    std::cout << read_all(dir / (name + ".stdout")) << std::flush;
    std::cerr << read_all(dir / (name + ".stderr")) << std::flush;
    write_whole(dir / (run + ".done"), name);
    return fs::exists(dir / (name + ".exit")) ? std::atoi(read_all(dir / (name + ".exit")).c_str()) : 0;
}
