#pragma once
// A folder of its own under the system's temp folder for one benchmark run,
// removed with all it holds when the run ends. A folder that cannot be made
// skips the benchmark with that reason.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <benchmark/benchmark.h>

namespace qivo::bench {

class BenchTempDir {
public:
    BenchTempDir(benchmark::State& st, std::string_view name) {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("qivo-" + std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()))
            path_ = std::move(tmpl);
        else
            st.SkipWithError("no temp folder");
    }
    ~BenchTempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    BenchTempDir(const BenchTempDir&) = delete;
    BenchTempDir& operator=(const BenchTempDir&) = delete;

    explicit operator bool() const { return !path_.empty(); }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace qivo::bench
