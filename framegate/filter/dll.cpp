// The DLL's COM entry points: a class factory for the one class the library
// serves (the camera filter), the unload check, and registration of the COM
// server and of the filter as a video input device.
#include <windows.h>
#include <dshow.h>
#include <olectl.h>

#include <atomic>
#include <new>
#include <string>

#include "com_object.hpp"
#include "framegate_filter.hpp"

namespace framegate {
namespace {

using CreateFunction = com::Unknown* (*)(IUnknown* outer, HRESULT* result);

// The classes the library serves: a name, the class id, the factory function,
// an initialisation routine for loading and unloading (none) and a setup
// record for registration (none: the filter is registered by
// DllRegisterServer itself).
struct FactoryTemplate {
    const wchar_t* name;
    const CLSID* clsid;
    CreateFunction create;
    void (*initialise)(BOOL loading);
    const void* setup;
};

// DllGetClassObject, DllMain and the registration code all loop over this table, so a further
// class needs only a row here.
const FactoryTemplate kTemplates[] = {
    {kFramegateName, &kFramegateClsid, &Framegate::CreateInstance, nullptr, nullptr},
};

// Makes objects of one table row. Its count starts at 1, which is the reference DllGetClassObject
// hands to its caller, unlike com::Unknown, which starts at 0. The factory counts as a live object
// itself, so the DLL stays loaded while a client holds one.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const FactoryTemplate& entry) : entry_(entry) { com::objectCreated(); }
    ~ClassFactory() { com::objectDestroyed(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) return com::handOut(static_cast<IClassFactory*>(this), out);
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // An aggregated object is asked for its identity only.
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        HRESULT hr = S_OK;
        com::Unknown* object = entry_.create(outer, &hr);
        // The create function reports its reason through hr. A null object with a success code
        // still has to come back as a failure, hence E_OUTOFMEMORY.
        if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // The object arrives with count 0. This temporary reference makes it 1, a successful query
        // makes it 2 and the release leaves 1 for the caller. When the query fails, the release
        // takes 1 to 0 and the object deletes itself.
        object->NonDelegatingAddRef();
        // The non-delegating query is needed for aggregation: the outer object must receive the
        // inner identity, while the ordinary QueryInterface would lead back to the outer object.
        hr = object->NonDelegatingQueryInterface(riid, out);
        object->NonDelegatingRelease();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        com::lockServer(lock != FALSE);
        return S_OK;
    }

private:
    const FactoryTemplate& entry_;
    std::atomic<ULONG> refs_{1};
};

std::wstring clsidKeyPath(const CLSID& clsid) {
    // The braced text of a GUID takes 38 characters and a terminator, so 64 is enough.
    wchar_t text[64] = {};
    ::StringFromGUID2(clsid, text, 64);
    return std::wstring(L"CLSID\\") + text;
}

HRESULT fromRegistry(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

// A null name sets the key's default value. The byte count includes the terminator that REG_SZ
// data needs: "Both" is (4 + 1) * 2 = 10 bytes.
HRESULT setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return fromRegistry(::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

// The COM server keys of one class: HKCR\CLSID\{...} named after the class,
// its InprocServer32 naming this DLL, threading model "Both".
HRESULT registerServer(const FactoryTemplate& entry, const std::wstring& modulePath) {
    HKEY key = nullptr;
    HRESULT hr = fromRegistry(::RegCreateKeyExW(HKEY_CLASSES_ROOT, clsidKeyPath(*entry.clsid).c_str(), 0, nullptr, 0,
                                                KEY_WRITE, nullptr, &key, nullptr));
    if (FAILED(hr)) return hr;
    hr = setString(key, nullptr, entry.name);
    HKEY server = nullptr;
    // Each step runs only if the one before succeeded, and hr carries the first error to the end,
    // so both keys are closed on every path where they were opened.
    if (SUCCEEDED(hr))
        hr = fromRegistry(::RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr));
    if (SUCCEEDED(hr)) {
        hr = setString(server, nullptr, modulePath);
        if (SUCCEEDED(hr)) hr = setString(server, L"ThreadingModel", L"Both");
        ::RegCloseKey(server);
    }
    ::RegCloseKey(key);
    return hr;
}

HRESULT unregisterServer(const FactoryTemplate& entry) {
    const LONG error = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKeyPath(*entry.clsid).c_str());
    // A key that does not exist counts as removed, so unregistering twice succeeds. The result of
    // the second delete is ignored, as the tree delete may have taken the key already.
    if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) {
        ::RegDeleteKeyW(HKEY_CLASSES_ROOT, clsidKeyPath(*entry.clsid).c_str());
        return S_OK;
    }
    return HRESULT_FROM_WIN32(error);
}

// Writes (or removes) the server keys of every class in the table.
HRESULT registerServers(bool add) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(com::module(), path, MAX_PATH);
    // A return of MAX_PATH means the path was cut off, and 0 means the call failed; neither may be
    // written as the server path. Removal does not use the path and skips the test.
    if (add && (n == 0 || n >= MAX_PATH)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    for (const FactoryTemplate& entry : kTemplates) {
        const HRESULT hr = add ? registerServer(entry, path) : unregisterServer(entry);
        // Stops at the first class that fails; rows handled before it stay as they are.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

const REGPINTYPES kPinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

// The fields are filled by position, so their order has to follow REGFILTERPINS.
const REGFILTERPINS kPins = {
    const_cast<LPWSTR>(L"Output"),  // name
    FALSE,                          // rendered
    TRUE,                           // output
    FALSE,                          // zero
    FALSE,                          // many
    &CLSID_NULL,                    // connects to filter
    nullptr,                        // connects to pin
    1,                              // media types
    &kPinTypes,
};

// Runs body with a filter mapper inside a COM initialisation of its own and returns body's result.
// body is a plain function pointer, so the lambdas passed in cannot capture anything.
HRESULT withMapper(HRESULT (*body)(IFilterMapper2* mapper)) {
    HRESULT hr = ::CoInitialize(nullptr);
    // S_FALSE, for a thread that has COM initialised already, passes as success and is balanced by
    // CoUninitialize below. A failed CoInitialize must not be balanced, so this returns at once.
    if (FAILED(hr)) return hr;
    IFilterMapper2* mapper = nullptr;
    hr = ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            reinterpret_cast<void**>(&mapper));
    if (SUCCEEDED(hr)) {
        hr = body(mapper);
        // The mapper has to be released before CoUninitialize ends COM on this thread.
        mapper->Release();
    }
    ::CoFreeUnusedLibraries();
    ::CoUninitialize();
    return hr;
}

}  // namespace
}  // namespace framegate

using framegate::kFramegateClsid;
using framegate::kFramegateName;

extern "C" __declspec(dllexport) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(instance);
        // registerServers later asks for the file name of this handle; a null handle would give
        // the path of the host program.
        framegate::com::setModule(instance);
    }
    for (const auto& entry : framegate::kTemplates) {
        if (entry.initialise && (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH))
            entry.initialise(reason == DLL_PROCESS_ATTACH);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both accepted interfaces lead to the same pointer, so the factory's initial reference is
    // handed over without a query.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (const auto& entry : framegate::kTemplates) {
        if (*entry.clsid != clsid) continue;
        auto* factory = new (std::nothrow) framegate::ClassFactory(entry);
        if (!factory) return E_OUTOFMEMORY;
        *out = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return framegate::com::canUnload() ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    // The server keys come first; if they cannot be written, the filter is not listed as a device
    // either.
    HRESULT hr = framegate::registerServers(true);
    if (FAILED(hr)) return hr;
    return framegate::withMapper([](IFilterMapper2* mapper) {
        // A registration under the default instance name (the class id) goes.
        mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kFramegateClsid);
        REGFILTER2 filter{};
        // Version 1 of REGFILTER2 is the form that describes pins with cPins and rgPins.
        filter.dwVersion = 1;
        // This merit keeps the filter out of automatic graph building; programs still find it by
        // listing the video input category.
        filter.dwMerit = MERIT_DO_NOT_USE;
        filter.cPins = 1;
        filter.rgPins = &framegate::kPins;
        return mapper->RegisterFilter(kFramegateClsid, kFramegateName, nullptr, &CLSID_VideoInputDeviceCategory,
                                      kFramegateName, &filter);
    });
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    HRESULT hr = framegate::registerServers(false);
    if (FAILED(hr)) return hr;
    return framegate::withMapper([](IFilterMapper2* mapper) {
        // The instance name must equal the one given to RegisterFilter, or the device entry is not
        // found.
        return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kFramegateName, kFramegateClsid);
    });
}
