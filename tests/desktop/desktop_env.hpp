#pragma once
// The program's environment for a test on a private X server.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

// The program's environment on `display`, with its data and private folders
// in `tmp`, tracing its shell.
inline EnvChange desktop_env(const TempDir& tmp, const std::string& display) {
    auto env = app_env((tmp / "data").string());
    std::erase(env.unset, std::string("DISPLAY"));
    env.set["DISPLAY"] = display;
    env.set["QIVO_SHELL_TRACE"] = "1";
    std::filesystem::create_directories(tmp / "run");
    ::chmod((tmp / "run").c_str(), 0700);
    env.set["XDG_RUNTIME_DIR"] = (tmp / "run").string();
    env.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

}  // namespace qivo::testing
