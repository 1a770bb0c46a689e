#pragma once
// The virtual camera as a DirectShow video-capture source: the filter
// `Framegate` with its one output pin `FramegateStream`, which delivers the
// sender's frames as 24-bit RGB samples (a dimmed copy of the last picture
// while the sender is gone).
#include <windows.h>
#include <dshow.h>

#include "sample_source.hpp"
#include "source_filter.hpp"

namespace framegate {

// {F0AF7510-0A2D-4351-A69E-9D6E1E446B95}
inline constexpr CLSID kFramegateClsid = {0xf0af7510, 0x0a2d, 0x4351, {0xa6, 0x9e, 0x9d, 0x6e, 0x1e, 0x44, 0x6b, 0x95}};
inline constexpr const wchar_t* kFramegateName = L"Qivo VirtualCam";
inline constexpr const wchar_t* kFramegatePinName = L"Qivo VirtualCam Stream";

class FramegateStream;

class Framegate final : public filter::SourceFilter, public IAMStreamConfig {
public:
    // The class factory's function: a new filter aggregated by `outer` (or
    // not), null with `result` set when it cannot be made.
    static com::Unknown* CreateInstance(IUnknown* outer, HRESULT* result);

    Framegate(IUnknown* outer, const CLSID& clsid, HRESULT* result);
    ~Framegate() override;

    FRAMEGATE_DELEGATING_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    CameraReceiver& receiver() { return receiver_; }

private:
    CameraReceiver receiver_;
};

class FramegateStream final : public filter::SourceStream, public IKsPropertySet, public IAMStreamConfig {
public:
    FramegateStream(HRESULT* result, Framegate* filter, const wchar_t* name);
    ~FramegateStream() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return NonDelegatingQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner()->Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) override;

    HRESULT GetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

    // IKsPropertySet
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                                  DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                                  DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // IAMStreamConfig: the filter's.
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;

private:
    Framegate* const framegate_;
    const bool valid_;
    const int width_;
    const int height_;
    SampleFiller filler_;
};

}  // namespace framegate
