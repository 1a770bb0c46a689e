/*
 * Keeps the DLL-wide counts of live objects and server locks, and implements the reference
 * counting behind aggregation. An Unknown adds itself to the object count when built and leaves it
 * when destroyed, so canUnload() follows object lifetimes. Its own count starts at 0, so whoever
 * creates one takes the first reference.
 */
#include "com_object.hpp"

namespace framegate::com {

namespace {
std::atomic<HMODULE> g_module{nullptr};
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
}  // namespace

void setModule(HMODULE module) { g_module = module; }
HMODULE module() { return g_module; }

void objectCreated() { ++g_objects; }
void objectDestroyed() { --g_objects; }
void lockServer(bool lock) { lock ? ++g_locks : --g_locks; }
bool canUnload() { return g_objects.load() == 0 && g_locks.load() <= 0; }

Unknown::Unknown(IUnknown* outer)
    : owner_(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {
    objectCreated();
}

Unknown::~Unknown() { objectDestroyed(); }

HRESULT STDMETHODCALLTYPE Unknown::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown) {
        *out = static_cast<INonDelegatingUnknown*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Unknown::NonDelegatingAddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE Unknown::NonDelegatingRelease() {
    // The new count is kept in a local, because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) {
        // Guards against a release during destruction reaching 0 again.
        refs_ = 1;
        delete this;
    }
    return left;
}

}  // namespace framegate::com
