#pragma once

// Where the tests and benchmarks find the source tree and the programs the
// build made. The paths differ from one checkout (and build folder) to the
// next, so they live in one small object of their own (build_paths.cpp)
// rather than in every test file's compile flags: the compiler cache then
// serves every other test object to any checkout of the same sources.

namespace qivo::testing::built {

const char* source_dir();
const char* web_dist();
const char* qivo_exe();
const char* framegate_dll();
const char* framegate_receiver();
const char* framegate_variants_dir();
const char* fake_steam_dir();
const char* fake_sync_helper();
const char* fake_child_parent();
const char* fake_powershell();
const char* fake_sni_host();
const char* page_probe();
// Empty where the OBS test module is not built (no libobs-dev).
const char* obs_test_sources();

}  // namespace qivo::testing::built

#define QIVO_SOURCE_DIR (::qivo::testing::built::source_dir())
#define QIVO_WEB_DIST (::qivo::testing::built::web_dist())
#define QIVO_EXE (::qivo::testing::built::qivo_exe())
#define QIVO_FRAMEGATE_DLL (::qivo::testing::built::framegate_dll())
#define QIVO_FRAMEGATE_VARIANTS_DIR (::qivo::testing::built::framegate_variants_dir())
#define QIVO_FAKE_STEAM_DIR (::qivo::testing::built::fake_steam_dir())
#define QIVO_FAKE_SYNC_HELPER (::qivo::testing::built::fake_sync_helper())
#define QIVO_FAKE_CHILD_PARENT (::qivo::testing::built::fake_child_parent())
#define QIVO_FAKE_POWERSHELL (::qivo::testing::built::fake_powershell())
#define QIVO_FAKE_SNI_HOST (::qivo::testing::built::fake_sni_host())
#define QIVO_PAGE_PROBE (::qivo::testing::built::page_probe())
#define QIVO_OBS_TEST_SOURCES (::qivo::testing::built::obs_test_sources())
