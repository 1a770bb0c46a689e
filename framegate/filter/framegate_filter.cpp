/*
 * Presents the frames of a receiver as a DirectShow video source with one output pin. The receiver
 * fixes size and rate, so the format calls report that single format and accept or refuse others
 * without changing anything; the pin passes its own format calls on to the filter. While
 * streaming, FillBuffer has the sample filler write a frame into each sample and takes the time
 * stamps from it. With an invalid receiver the filter can still be created, but its format calls
 * fail.
 */
#include "framegate_filter.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "media_type.hpp"

#ifndef E_PROP_SET_UNSUPPORTED
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492)
#endif
#ifndef E_PROP_ID_UNSUPPORTED
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490)
#endif

namespace framegate {

// Both structures cross the DLL boundary as raw bytes, so a packing option that changed their
// layout has to stop the build.
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

namespace {
// The pin's sample buffers, each one frame.
constexpr long kMinBuffers = 2;
// Bounds the memory a downstream request can claim: at 1920x1080 in RGB24 a frame is 6,220,800
// bytes, so eight take about 50 MB.
constexpr long kMaxBuffers = 8;
}  // namespace

// ---- Framegate ----

com::Unknown* Framegate::CreateInstance(IUnknown* outer, HRESULT* result) {
    *result = S_OK;
    // No exception may leave through the COM call that led here, so each becomes an HRESULT. A
    // filter whose construction reported a failure is deleted directly, because nobody holds a
    // reference yet.
    try {
        auto* filter = new Framegate(outer, kFramegateClsid, result);
        if (FAILED(*result)) {
            delete filter;
            return nullptr;
        }
        return filter;
    } catch (const std::bad_alloc&) {
        *result = E_OUTOFMEMORY;
    } catch (...) {
        *result = E_FAIL;
    }
    return nullptr;
}

Framegate::Framegate(IUnknown* outer, const CLSID& clsid, HRESULT* result) : filter::SourceFilter(outer, clsid) {
    // The pin copies the format; the base deletes it.
    addPin(new FramegateStream(result, this, kFramegatePinName));
}

// Stopping cannot be left to the base destructor: that one runs after the members of this class
// are destroyed.
Framegate::~Framegate() {
    // The worker reads the frame buffer: it stops first.
    stopPins();
}

HRESULT STDMETHODCALLTYPE Framegate::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IAMStreamConfig) return com::handOut(static_cast<IAMStreamConfig*>(this), out);
    return filter::SourceFilter::NonDelegatingQueryInterface(riid, out);
}

// Only checks the proposal. For a 1280x720 receiver, 1280x720 at 24 bits uncompressed gives S_OK,
// while 1920x1080 or a top-down height of -720 gives E_FAIL. The frame interval is not compared,
// so another rate is accepted without taking effect.
HRESULT STDMETHODCALLTYPE Framegate::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!receiver_.valid()) return E_FAIL;
    if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_RGB24) return E_FAIL;
    // With no VIDEOINFOHEADER to compare, matching major type and subtype are enough.
    if (type->formattype != FORMAT_VideoInfo || !type->pbFormat) return S_OK;
    // The block must hold the whole header before it is read as one.
    if (type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
    const auto& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
    const bool ours = bmi.biWidth == receiver_.width() && bmi.biHeight == receiver_.height() && bmi.biBitCount == 24 &&
                      bmi.biCompression == BI_RGB;
    return ours ? S_OK : E_FAIL;
}

// The media type is newly allocated on each call and becomes the caller's to free.
HRESULT STDMETHODCALLTYPE Framegate::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    if (!receiver_.valid()) return E_FAIL;
    *type = media::newVideoType(receiver_.width(), receiver_.height(), receiver_.framerate());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Framegate::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    if (!receiver_.valid()) return E_FAIL;
    *count = 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Framegate::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (!receiver_.valid()) return E_FAIL;
    // The one capability has index 0; S_FALSE tells an enumerating caller that the list has ended.
    if (index >= 1) return S_FALSE;
    *type = media::newVideoType(receiver_.width(), receiver_.height(), receiver_.framerate());
    if (!*type) return E_OUTOFMEMORY;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>((*type)->pbFormat);
    // Filled as a local and copied out at the end, since a BYTE buffer promises no alignment for
    // the structure.
    VIDEO_STREAM_CONFIG_CAPS c;
    std::memset(&c, 0, sizeof c);
    c.guid = FORMAT_VideoInfo;
    const SIZE size{receiver_.width(), receiver_.height()};
    // Equal minimum and maximum say that the size cannot be chosen; the frame interval and bit
    // rate below follow the same pattern.
    c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = size;
    c.CropGranularityX = c.CropGranularityY = c.CropAlignX = c.CropAlignY = 1;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = c.MaxFrameInterval = vih->AvgTimePerFrame;
    // The capped rate of 2^31 does not fit these signed fields: they get the
    // largest value they hold.
    const LONG bits = static_cast<LONG>(std::min<DWORD>(vih->dwBitRate, 0x7fffffff));
    c.MinBitsPerSecond = c.MaxBitsPerSecond = bits;
    std::memcpy(caps, &c, sizeof c);
    return S_OK;
}

// ---- FramegateStream ----

FramegateStream::FramegateStream(HRESULT*, Framegate* filter, const wchar_t* name)
    : filter::SourceStream(filter, name),
      framegate_(filter),
      valid_(filter->receiver().valid()),
      width_(filter->receiver().width()),
      height_(filter->receiver().height()),
      filler_(filter->receiver()) {}

FramegateStream::~FramegateStream() = default;

HRESULT STDMETHODCALLTYPE FramegateStream::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IKsPropertySet) return com::handOut(static_cast<IKsPropertySet*>(this), out);
    if (riid == IID_IAMStreamConfig) return com::handOut(static_cast<IAMStreamConfig*>(this), out);
    return filter::SourceStream::NonDelegatingQueryInterface(riid, out);
}

// Size and validity are the values copied when the pin was built; the frame rate is asked from the
// receiver on each call.
HRESULT FramegateStream::GetMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!valid_) return E_FAIL;
    return media::makeVideoType(*type, width_, height_, framegate_->receiver().framerate());
}

HRESULT FramegateStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    // Keeps the connection's media type from changing while its format block is read.
    std::lock_guard lock(filter()->stateLock());
    const AM_MEDIA_TYPE& type = connectionType();
    if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
    // Two buffers at least: a downstream filter may copy a sample into a
    // buffer of this same allocator while it still holds the one it got
    // (a smart tee does), which a single buffer would wait for forever. More
    // when the downstream asks for more, within a bound: each is a frame.
    request->cBuffers = std::clamp<long>(request->cBuffers, kMinBuffers, kMaxBuffers);
    // The size comes from the agreed format: 1280x720 in RGB24 needs 1280 * 720 * 3 = 2,764,800
    // bytes.
    request->cbBuffer = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed and still grant less than asked, and a smaller buffer could not
    // hold a frame.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE FramegateStream::Notify(IBaseFilter*, Quality quality) {
    filler_.notify(quality.Proportion, quality.Late);
    return S_OK;
}

HRESULT FramegateStream::OnThreadCreate() {
    // Started here and not in the constructor, so that a worker created again after a stop starts
    // the filler again.
    filler_.start();
    return S_OK;
}

HRESULT FramegateStream::FillBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    BYTE* data = nullptr;
    // Without a buffer the filler is still called, with null and size 0, because the sample needs
    // its time stamps either way.
    if (FAILED(sample->GetPointer(&data))) data = nullptr;
    const long size = data ? sample->GetSize() : 0;
    // A negative size is turned into 0 first; cast directly, -1 would become the largest size_t.
    const SampleFiller::Times times =
        filler_.fill(framegate_->receiver(), data, size > 0 ? static_cast<std::size_t>(size) : 0);
    // SetTime takes pointers to non-const values, and times is const.
    REFERENCE_TIME start = times.start;
    REFERENCE_TIME end = times.end;
    sample->SetTime(&start, &end);
    // Uncompressed frames do not depend on each other, so each one is a sync point.
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FramegateStream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE FramegateStream::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLength,
                                               DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // Null data with a non-null returned is a size query: it yields 16 and S_OK. With a buffer
    // shorter than 16 bytes the needed size is still reported, but the call fails.
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
    // The capture category is how applications recognise this pin as the one that delivers live
    // video.
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FramegateStream::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // The category can be read but not set, in line with Set returning E_NOTIMPL.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FramegateStream::SetFormat(AM_MEDIA_TYPE* type) { return framegate_->SetFormat(type); }
HRESULT STDMETHODCALLTYPE FramegateStream::GetFormat(AM_MEDIA_TYPE** type) { return framegate_->GetFormat(type); }
HRESULT STDMETHODCALLTYPE FramegateStream::GetNumberOfCapabilities(int* count, int* size) {
    return framegate_->GetNumberOfCapabilities(count, size);
}
HRESULT STDMETHODCALLTYPE FramegateStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    return framegate_->GetStreamCaps(index, type, caps);
}

}  // namespace framegate
