// The Windows build of the library exports its C interface and its COM entry
// points by name, undecorated.
#if defined(_WIN32)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "receiver_process.hpp"

namespace framegate {
namespace {

// Loads the built DLL at run time and looks each entry point up by its plain name, then creates
// and deletes a camera through the pointers it found, which shows that the exports can be called
// as well as located.
TEST(Exports, TheCInterfaceAndTheComEntryPointsAreFoundByName) {
    std::string path = testing::receiverPath();
    // Keeps the receiver's directory with its separator. If the path has none, npos + 1 wraps to 0
    // and the bare file name remains.
    path = path.substr(0, path.find_last_of("\\/") + 1) + "qivo_framegate_x64.dll";
    HMODULE dll = ::LoadLibraryExA(path.c_str(), nullptr, 0);
    ASSERT_NE(dll, nullptr) << path;
    for (const char* name : {"fgCreateCamera", "fgDeleteCamera", "fgSendFrame", "fgWaitForConnection", "fgIsConnected",
                             "DllMain", "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(::GetProcAddress(dll, name), nullptr) << name;
    using Create = void* (*)(int, int, float);
    using Delete = void (*)(void*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(dll, "fgCreateCamera")));
    auto remove = reinterpret_cast<Delete>(reinterpret_cast<void*>(::GetProcAddress(dll, "fgDeleteCamera")));
    ASSERT_TRUE(create && remove);
    void* camera = create(1280, 720, 0.0f);
    EXPECT_NE(camera, nullptr);
    remove(camera);
    ::FreeLibrary(dll);
}

}  // namespace
}  // namespace framegate
#endif
