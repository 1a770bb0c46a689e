#pragma once
// A game cfg folder in a temp tree, found as the game's, and a data folder
// for the backups taken before a change to it.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/clock.hpp"
#include "game/cfg_backups.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

class CfgFolderTest : public ::testing::Test {
protected:
    CfgFolderTest() { std::filesystem::create_directories(cfg); }

    std::filesystem::path autoexec() const { return cfg / "autoexec.cfg"; }
    std::size_t backups() const {
        auto list = game::list_cfg_backups(place);
        return list ? list->size() : 0;
    }

    TempDir tmp;
    std::filesystem::path cfg = tmp / "game/csgo/cfg";
    ManualClock clock;
    game::BackupPlace place{tmp / "data", clock};
    std::optional<std::filesystem::path> found{cfg};
};

}  // namespace qivo::testing
