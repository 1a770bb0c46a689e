#pragma once
// The COM plumbing every object of the filter shares: the count of live
// objects and server locks that decides whether the DLL may be unloaded, the
// module handle, and an IUnknown that can be aggregated (its own reference
// count behind a non-delegating interface; every other interface delegates
// to the owner, the outer object when there is one).
#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace framegate::com {

void setModule(HMODULE module);
HMODULE module();

// Objects alive (filters, pins, enumerators, class factories) and server
// locks held: the DLL stays loaded while either is above 0.
void objectCreated();
void objectDestroyed();
void lockServer(bool lock);
bool canUnload();

// The identity of an object for aggregation: the same layout as IUnknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class Unknown : public INonDelegatingUnknown {
public:
    // `outer` is the aggregating object, or null for a stand-alone one.
    explicit Unknown(IUnknown* outer);
    virtual ~Unknown();
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    // Where the delegating IUnknown methods go.
    IUnknown* owner() const { return owner_; }

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

private:
    IUnknown* const owner_;
    std::atomic<ULONG> refs_{0};
};

// Hands out `p` as the requested interface with a reference taken.
template <class I>
HRESULT handOut(I* p, void** out) {
    *out = p;
    p->AddRef();
    return S_OK;
}

}  // namespace framegate::com

// The IUnknown methods of an object's interfaces, all going to its owner.
#define FRAMEGATE_DELEGATING_IUNKNOWN                                                                                \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {                                    \
        return owner()->QueryInterface(riid, out);                                                                  \
    }                                                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override { return owner()->AddRef(); }                                         \
    ULONG STDMETHODCALLTYPE Release() override { return owner()->Release(); }
