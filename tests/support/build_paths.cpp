// Compiled with the paths as definitions (see the top CMakeLists.txt and
// tests/CMakeLists.txt); a path the build does not make reads "".
#include "support/build_paths.hpp"

#ifndef QIVO_PATH_SOURCE_DIR
// Each fallback stands alone, so the file compiles with any subset of the paths defined. A
// definition given by the build must be a quoted string literal, since the functions below return
// it as it is.
#define QIVO_PATH_SOURCE_DIR ""
#endif
#ifndef QIVO_PATH_WEB_DIST
#define QIVO_PATH_WEB_DIST ""
#endif
#ifndef QIVO_PATH_EXE
#define QIVO_PATH_EXE ""
#endif
#ifndef QIVO_PATH_FRAMEGATE_DLL
#define QIVO_PATH_FRAMEGATE_DLL ""
#endif
#ifndef QIVO_PATH_FRAMEGATE_RECEIVER
#define QIVO_PATH_FRAMEGATE_RECEIVER ""
#endif
#ifndef QIVO_PATH_FRAMEGATE_VARIANTS_DIR
#define QIVO_PATH_FRAMEGATE_VARIANTS_DIR ""
#endif
#ifndef QIVO_PATH_FAKE_STEAM_DIR
#define QIVO_PATH_FAKE_STEAM_DIR ""
#endif
#ifndef QIVO_PATH_FAKE_SYNC_HELPER
#define QIVO_PATH_FAKE_SYNC_HELPER ""
#endif
#ifndef QIVO_PATH_FAKE_CHILD_PARENT
#define QIVO_PATH_FAKE_CHILD_PARENT ""
#endif
#ifndef QIVO_PATH_FAKE_POWERSHELL
#define QIVO_PATH_FAKE_POWERSHELL ""
#endif
#ifndef QIVO_PATH_FAKE_SNI_HOST
#define QIVO_PATH_FAKE_SNI_HOST ""
#endif
#ifndef QIVO_PATH_PAGE_PROBE
#define QIVO_PATH_PAGE_PROBE ""
#endif
#ifndef QIVO_PATH_OBS_TEST_SOURCES
#define QIVO_PATH_OBS_TEST_SOURCES ""
#endif

namespace qivo::testing::built {

// The pointers refer to string literals: they are never null, stay valid for the whole run and
// must not be freed. To find out whether a path was built, test for an empty string rather than
// for null.
const char* source_dir() { return QIVO_PATH_SOURCE_DIR; }
const char* web_dist() { return QIVO_PATH_WEB_DIST; }
const char* qivo_exe() { return QIVO_PATH_EXE; }
const char* framegate_dll() { return QIVO_PATH_FRAMEGATE_DLL; }
// The header has no QIVO_ macro for this path, so callers use the function itself.
const char* framegate_receiver() { return QIVO_PATH_FRAMEGATE_RECEIVER; }
const char* framegate_variants_dir() { return QIVO_PATH_FRAMEGATE_VARIANTS_DIR; }
const char* fake_steam_dir() { return QIVO_PATH_FAKE_STEAM_DIR; }
const char* fake_sync_helper() { return QIVO_PATH_FAKE_SYNC_HELPER; }
const char* fake_child_parent() { return QIVO_PATH_FAKE_CHILD_PARENT; }
const char* fake_powershell() { return QIVO_PATH_FAKE_POWERSHELL; }
const char* fake_sni_host() { return QIVO_PATH_FAKE_SNI_HOST; }
const char* page_probe() { return QIVO_PATH_PAGE_PROBE; }
// A new path needs a fallback above, a function here and its declaration in the header.
const char* obs_test_sources() { return QIVO_PATH_OBS_TEST_SOURCES; }

}  // namespace qivo::testing::built
