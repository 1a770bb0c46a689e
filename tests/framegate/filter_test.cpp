// The Windows DLL as a DirectShow source filter and COM server, exercised
// under Wine's COM and DirectShow: the class factory and the unload check,
// IAMStreamConfig and IKsPropertySet on the filter and its pin, allocator
// negotiation and samples at the pin, a stop while the downstream holds the
// buffers, registration through regsvr32, a graph of the filter, Wine's
// sample grabber and a null renderer, and a preview graph that Wine's
// capture graph builder renders through its smart tee.
#if defined(_WIN32)
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "images.hpp"
#include "receiver_process.hpp"

// Defined in libstrmiids but not declared by every mingw-w64 release.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;
#ifndef E_PROP_SET_UNSUPPORTED
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492)
#endif
#ifndef E_PROP_ID_UNSUPPORTED
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490)
#endif

static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

namespace framegate {
namespace {

using namespace framegate::testing;

const CLSID kClsid = {0xf0af7510, 0x0a2d, 0x4351, {0xa6, 0x9e, 0x9d, 0x6e, 0x1e, 0x44, 0x6b, 0x95}};
const wchar_t kClsidText[] = L"{F0AF7510-0A2D-4351-A69E-9D6E1E446B95}";

std::string dllPath() {
    std::string path = receiverPath();
    return path.substr(0, path.find_last_of("\\/") + 1) + "qivo_framegate_x64.dll";
}

// A COM reference released at scope end.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** out() {
        reset();
        return &p;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct ComScope {
    ComScope() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { ::CoUninitialize(); }
};

// The DLL loaded by path, its entry points resolved by name.
struct Dll {
    HMODULE module = ::LoadLibraryA(dllPath().c_str());
    template <class F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = get<decltype(getClassObject)>("DllGetClassObject");
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = get<decltype(canUnloadNow)>("DllCanUnloadNow");
    HRESULT(STDAPICALLTYPE* registerServer)() = get<decltype(registerServer)>("DllRegisterServer");
    HRESULT(STDAPICALLTYPE* unregisterServer)() = get<decltype(unregisterServer)>("DllUnregisterServer");
    ~Dll() {
        if (module) ::FreeLibrary(module);
    }
    bool loaded() const { return module && getClassObject && canUnloadNow && registerServer && unregisterServer; }
};

// A new filter through the DLL's class factory.
HRESULT makeFilter(const Dll& dll, IBaseFilter** filter) {
    Ref<IClassFactory> factory;
    HRESULT hr = dll.getClassObject(kClsid, IID_IClassFactory, factory.outVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

HRESULT firstPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
    Ref<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.out());
    if (FAILED(hr)) return hr;
    IPin* candidate = nullptr;
    while (pins->Next(1, &candidate, nullptr) == S_OK) {
        PIN_DIRECTION d;
        candidate->QueryDirection(&d);
        if (d == direction) {
            *pin = candidate;
            return S_OK;
        }
        candidate->Release();
    }
    return E_FAIL;
}

void freeType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    if (type->pbFormat) ::CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    ::CoTaskMemFree(type);
}

const VIDEOINFOHEADER& videoInfo(const AM_MEDIA_TYPE& type) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// ---- A capture pin's neighbour of the test's own ----

template <class... Interfaces>
class TestObject : public Interfaces... {
public:
    virtual ~TestObject() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// A sample in memory of its own with guard bytes behind its `size`.
class TestSample final : public TestObject<IMediaSample> {
public:
    static constexpr std::uint8_t kGuard = 0xA5;
    explicit TestSample(long size) : bytes_(static_cast<std::size_t>(size) + 256, kGuard), size_(size) {}

    bool guardKept() const {
        for (std::size_t i = static_cast<std::size_t>(size_); i < bytes_.size(); ++i)
            if (bytes_[i] != kGuard) return false;
        return true;
    }
    std::vector<std::uint8_t> content() const { return {bytes_.begin(), bytes_.begin() + size_}; }
    REFERENCE_TIME start = -1, end = -1;
    bool sync = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMediaSample) {
            *out = static_cast<IMediaSample*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** p) override {
        *p = bytes_.data();
        return S_OK;
    }
    long STDMETHODCALLTYPE GetSize() override { return size_; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
        *s = start;
        *e = end;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
        start = s ? *s : -1;
        end = e ? *e : -1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL b) override {
        sync = b;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
    long STDMETHODCALLTYPE GetActualDataLength() override { return size_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** t) override {
        *t = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

private:
    std::vector<std::uint8_t> bytes_;
    long size_;
};

// An allocator that grants `shortfall` bytes less than asked for, or
// grants everything but hands out samples that are `shortfall` bytes
// smaller (`honest` false).
class TestAllocator final : public TestObject<IMemAllocator> {
public:
    TestAllocator(long shortfall, bool honest) : shortfall_(shortfall), honest_(honest) {}
    std::atomic<int> setPropertiesCalls{0};
    ALLOCATOR_PROPERTIES asked{};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
            *out = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        ++setPropertiesCalls;
        asked = *request;
        props_ = *request;
        if (honest_) props_.cbBuffer -= shortfall_;
        *actual = props_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* p) override {
        *p = props_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit() override {
        committed_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Decommit() override {
        committed_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        *sample = nullptr;
        if (!committed_) return VFW_E_NOT_COMMITTED;
        *sample = new TestSample(honest_ ? props_.cbBuffer : props_.cbBuffer - shortfall_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return S_OK; }

private:
    const long shortfall_;
    const bool honest_;
    ALLOCATOR_PROPERTIES props_{};
    std::atomic<bool> committed_{false};
};

// An input pin that offers its own allocator (or, given none, leaves the
// choice to the pin) and records what it receives; or, with `holdSamples`,
// keeps every sample it receives, as a downstream that queues samples does.
class TestInputPin final : public TestObject<IPin, IMemInputPin> {
public:
    explicit TestInputPin(TestAllocator* allocator) : allocator_(allocator) {
        if (allocator_) allocator_->AddRef();
    }
    ~TestInputPin() override {
        for (IMediaSample* s : held_) s->Release();
        if (allocator_) allocator_->Release();
        if (notified) notified->Release();
    }

    IMemAllocator* notified = nullptr;
    std::atomic<int> endOfStreams{0}, beginFlushes{0}, endFlushes{0};
    bool holdSamples = false;

    int held() {
        std::lock_guard lock(mu_);
        return static_cast<int>(held_.size());
    }

    // The next sample received after this call, within `seconds`.
    bool waitSample(double seconds, std::vector<std::uint8_t>* content, bool* guardKept, REFERENCE_TIME* start,
                    REFERENCE_TIME* end) {
        std::unique_lock lock(mu_);
        const int seen = received_;
        if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return received_ > seen; })) return false;
        *content = last_;
        *guardKept = lastGuardKept_;
        *start = lastStart_;
        *end = lastEnd_;
        return true;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPin) {
            *out = static_cast<IPin*>(this);
        } else if (riid == IID_IMemInputPin) {
            *out = static_cast<IMemInputPin*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return TestObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TestObject::Release(); }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE* type) override {
        receivedType = *type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override {
        *d = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        ++endOfStreams;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        ++beginFlushes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override {
        ++endFlushes;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** a) override {
        *a = allocator_;
        if (!allocator_) return VFW_E_NO_ALLOCATOR;
        allocator_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* a, BOOL) override {
        if (notified) notified->Release();
        notified = a;
        a->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        if (holdSamples) {
            sample->AddRef();
            std::lock_guard lock(mu_);
            held_.push_back(sample);
            return S_OK;
        }
        auto* ours = static_cast<TestSample*>(sample);
        std::lock_guard lock(mu_);
        last_ = ours->content();
        lastGuardKept_ = ours->guardKept();
        ours->GetTime(&lastStart_, &lastEnd_);
        ++received_;
        cv_.notify_all();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long n, long* done) override {
        for (long i = 0; i < n; ++i) Receive(samples[i]);
        *done = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

    AM_MEDIA_TYPE receivedType{};

private:
    TestAllocator* allocator_;
    std::mutex mu_;
    std::condition_variable cv_;
    int received_ = 0;
    std::vector<std::uint8_t> last_;
    bool lastGuardKept_ = true;
    REFERENCE_TIME lastStart_ = 0, lastEnd_ = 0;
    std::vector<IMediaSample*> held_;
};

// An object that aggregates the filter: it hands out the filter's
// interfaces, whose references and identity must be its own.
class Outer final : public TestObject<IUnknown> {
public:
    IUnknown* inner = nullptr;
    std::atomic<int> refs{1};
    ~Outer() override {
        if (inner) inner->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, out) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++refs;
        return TestObject::AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --refs;
        return TestObject::Release();
    }
};

// ---- Tests ----

TEST(Filter, ClassFactoryUnloadCheckAndAFilterWithoutASender) {
    ComScope com;
    Dll dll;
    ASSERT_TRUE(dll.loaded()) << dllPath();
    EXPECT_EQ(dll.canUnloadNow(), S_OK);

    Ref<IClassFactory> factory;
    EXPECT_EQ(dll.getClassObject(CLSID_NullRenderer, IID_IClassFactory, factory.outVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(dll.getClassObject(kClsid, IID_IBaseFilter, factory.outVoid()), E_NOINTERFACE);
    ASSERT_EQ(dll.getClassObject(kClsid, IID_IUnknown, factory.outVoid()), S_OK);
    factory.reset();
    ASSERT_EQ(dll.getClassObject(kClsid, IID_IClassFactory, factory.outVoid()), S_OK);
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a factory lives";

    // An outer object may ask for the identity only; the interfaces of the
    // aggregated filter count and answer for the outer object.
    {
        auto* outer = new Outer;
        void* bad = nullptr;
        EXPECT_EQ(factory->CreateInstance(outer, IID_IBaseFilter, &bad), CLASS_E_NOAGGREGATION);
        ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)), S_OK);
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        EXPECT_EQ(outer->refs, 2) << "the filter's reference is the outer object's";
        IUnknown* identity = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
        identity->Release();
        filter->Release();
        EXPECT_EQ(outer->refs, 1);
        outer->Release();
    }

    {
        Ref<IBaseFilter> filter;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.outVoid()), S_OK);
        factory.reset();
        EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a filter lives";

        CLSID clsid{};
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(clsid == kClsid);

        Ref<IAMStreamConfig> config;
        ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        int count = 0, size = 0;
        BYTE caps[128];
        AM_MEDIA_TYPE video{};
        video.majortype = MEDIATYPE_Video;
        video.subtype = MEDIASUBTYPE_RGB24;
        EXPECT_EQ(config->SetFormat(&video), E_FAIL);
        EXPECT_EQ(config->GetFormat(&type), E_FAIL);
        EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), E_FAIL);
        EXPECT_EQ(config->GetStreamCaps(0, &type, caps), E_FAIL);
        EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
        EXPECT_EQ(config->GetFormat(nullptr), E_POINTER);
        EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, &size), E_POINTER);
        EXPECT_EQ(config->GetNumberOfCapabilities(&count, nullptr), E_POINTER);
        EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps), E_POINTER);
        EXPECT_EQ(config->GetStreamCaps(0, &type, nullptr), E_POINTER);

        // The pin is there but offers no type, so nothing connects to it.
        Ref<IPin> pin;
        ASSERT_EQ(firstPin(filter.p, PINDIR_OUTPUT, pin.out()), S_OK);
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, L"Qivo VirtualCam Stream");
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        info.pFilter->Release();
        Ref<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(types.out()), S_OK);
        ULONG fetched = 7;
        EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE) << "GetMediaType fails";
        EXPECT_EQ(fetched, 0u);
        auto* allocator = new TestAllocator(0, true);
        auto* input = new TestInputPin(allocator);
        EXPECT_TRUE(FAILED(pin->Connect(input, nullptr)));
        input->Release();
        allocator->Release();
    }
    EXPECT_EQ(dll.canUnloadNow(), S_OK) << "nothing lives";
    ASSERT_EQ(dll.getClassObject(kClsid, IID_IClassFactory, factory.outVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "the server is locked";
    ASSERT_EQ(dll.getClassObject(kClsid, IID_IClassFactory, factory.outVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

// The stream configuration of a 640 x 480 sender at frame rate 0, as the
// filter answers it and as its pin does.
void expectStreamConfig(IAMStreamConfig* config) {
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);

    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Video);
    EXPECT_TRUE(type->subtype == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(type->formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    EXPECT_EQ(type->lSampleSize, 921'600u);
    EXPECT_EQ(type->cbFormat, 88u);
    const VIDEOINFOHEADER& vih = videoInfo(*type);
    EXPECT_EQ(vih.bmiHeader.biSize, 40u);
    EXPECT_EQ(vih.bmiHeader.biWidth, 640);
    EXPECT_EQ(vih.bmiHeader.biHeight, 480);
    EXPECT_EQ(vih.bmiHeader.biPlanes, 1);
    EXPECT_EQ(vih.bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(vih.bmiHeader.biSizeImage, 921'600u);
    EXPECT_EQ(vih.AvgTimePerFrame, 166'667);
    EXPECT_EQ(vih.dwBitRate, 442'368'000u);

    // SetFormat accepts exactly this format and stores nothing.
    EXPECT_EQ(config->SetFormat(type), S_OK);
    auto* bmi = &reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
    bmi->biBitCount = 32;
    EXPECT_EQ(config->SetFormat(type), E_FAIL) << "32 bits";
    bmi->biBitCount = 24;
    bmi->biHeight = -480;
    EXPECT_EQ(config->SetFormat(type), E_FAIL) << "top-down";
    type->formattype = FORMAT_VideoInfo2;
    EXPECT_EQ(config->SetFormat(type), S_OK) << "another format type";
    type->formattype = FORMAT_VideoInfo;
    type->subtype = MEDIASUBTYPE_RGB32;
    EXPECT_EQ(config->SetFormat(type), E_FAIL) << "another subtype";
    freeType(type);

    BYTE caps[128];
    type = nullptr;
    EXPECT_EQ(config->GetStreamCaps(1, &type, caps), S_FALSE);
    EXPECT_EQ(type, nullptr);
    std::memset(caps, 0xCC, sizeof caps);
    ASSERT_EQ(config->GetStreamCaps(-1, &type, caps), S_OK);
    EXPECT_EQ(type->lSampleSize, 921'600u);
    freeType(type);
    VIDEO_STREAM_CONFIG_CAPS c;
    std::memcpy(&c, caps, sizeof c);
    EXPECT_TRUE(c.guid == FORMAT_VideoInfo);
    EXPECT_EQ(c.VideoStandard, 0u);
    for (SIZE s : {c.InputSize, c.MinCroppingSize, c.MaxCroppingSize, c.MinOutputSize, c.MaxOutputSize}) {
        EXPECT_EQ(s.cx, 640);
        EXPECT_EQ(s.cy, 480);
    }
    for (int g : {c.CropGranularityX, c.CropGranularityY, c.CropAlignX, c.CropAlignY, c.OutputGranularityX,
                  c.OutputGranularityY})
        EXPECT_EQ(g, 1);
    EXPECT_EQ(c.StretchTapsX, 0);
    EXPECT_EQ(c.ShrinkTapsY, 0);
    EXPECT_EQ(c.MinFrameInterval, 166'667);
    EXPECT_EQ(c.MaxFrameInterval, 166'667);
    EXPECT_EQ(c.MinBitsPerSecond, 442'368'000);
    EXPECT_EQ(c.MaxBitsPerSecond, 442'368'000);
}

TEST(Filter, StreamConfigPropertiesAllocatorAndSamplesWithASender) {
    ComScope com;
    Dll dll;
    ASSERT_TRUE(dll.loaded()) << dllPath();
    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 640 480"), "valid");

    Ref<IBaseFilter> filter;
    ASSERT_EQ(makeFilter(dll, filter.out()), S_OK);
    Ref<IAMStreamConfig> config;
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    {
        SCOPED_TRACE("the filter's IAMStreamConfig");
        expectStreamConfig(config.p);
    }
    Ref<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"Qivo VirtualCam Stream", pin.out()), S_OK);
    Ref<IAMStreamConfig> pinConfig;
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, pinConfig.outVoid()), S_OK);
    {
        SCOPED_TRACE("the pin's IAMStreamConfig");
        expectStreamConfig(pinConfig.p);
    }

    // The pin category says "capture".
    Ref<IKsPropertySet> props;
    ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, props.outVoid()), S_OK);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(props->Get(PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned),
              E_PROP_SET_UNSUPPORTED);
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, 1, nullptr, 0, &category, 16, &returned), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 16, nullptr), E_POINTER);
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 15, &returned), E_UNEXPECTED);
    EXPECT_EQ(returned, 16u) << "the length is set first";
    returned = 0;
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, &returned), S_OK);
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, nullptr), S_OK);
    EXPECT_TRUE(category == PIN_CATEGORY_CAPTURE);
    DWORD support = 0;
    EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, 1u);
    EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, 2, &support), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16), E_NOTIMPL);

    // An allocator that grants less than a frame is refused; the pin falls
    // back to a memory allocator of its own.
    {
        auto* stingy = new TestAllocator(1, true);
        auto* input = new TestInputPin(stingy);
        ASSERT_EQ(pin->Connect(input, nullptr), S_OK);
        EXPECT_EQ(stingy->setPropertiesCalls, 1);
        EXPECT_EQ(stingy->asked.cBuffers, 2);
        EXPECT_EQ(stingy->asked.cbBuffer, 921'600);
        ASSERT_NE(input->notified, nullptr);
        EXPECT_NE(input->notified, static_cast<IMemAllocator*>(stingy));
        ALLOCATOR_PROPERTIES granted{};
        input->notified->GetProperties(&granted);
        EXPECT_GE(granted.cbBuffer, 921'600);
        EXPECT_EQ(pin->Disconnect(), S_OK);
        input->Release();
        stingy->Release();
    }

    // Samples smaller than the frame that the allocator promised: nothing is
    // written past them; the stream's time stamps advance by 17 ms.
    {
        auto* shrinking = new TestAllocator(1000, false);
        auto* input = new TestInputPin(shrinking);
        ASSERT_EQ(pin->Connect(input, nullptr), S_OK);
        EXPECT_EQ(input->notified, static_cast<IMemAllocator*>(shrinking));
        ASSERT_EQ(filter->Run(0), S_OK);
        const auto frame = toDib(makeImage(640, 480, 7), 640, 480);
        ASSERT_EQ(sender.ask("frame 7"), "sent");
        std::vector<std::uint8_t> content;
        bool guardKept = false;
        REFERENCE_TIME start = 0, end = 0;
        bool matched = false;
        for (int i = 0; i < 10 && !matched; ++i) {
            ASSERT_TRUE(input->waitSample(5.0, &content, &guardKept, &start, &end));
            EXPECT_TRUE(guardKept) << "sample " << i;
            EXPECT_EQ(end - start, 170'000);
            matched = content.size() == frame.size() - 1000 &&
                      std::equal(content.begin(), content.end(), frame.begin());
        }
        EXPECT_TRUE(matched) << "the sent frame arrives, cut to the sample";
        EXPECT_EQ(filter->Stop(), S_OK);
        EXPECT_EQ(input->beginFlushes, 1);
        EXPECT_EQ(input->endFlushes, 1);
        EXPECT_EQ(input->endOfStreams, 0) << "a stop is no end of stream";
        EXPECT_EQ(pin->Disconnect(), S_OK);
        input->Release();
        shrinking->Release();
    }
    EXPECT_EQ(sender.ask("delete"), "deleted");
    // The filter holds the region open until it goes.
    props.reset();
    pinConfig.reset();
    pin.reset();
    config.reset();
    filter.reset();

    // 1920 x 1080 at 60: the type's bit rate is capped at 2^31, which the
    // signed capability fields cannot hold.
    ASSERT_EQ(sender.ask("camera 1920 1080 60"), "valid");
    ASSERT_EQ(makeFilter(dll, filter.out()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    BYTE caps[128];
    ASSERT_EQ(config->GetStreamCaps(0, &type, caps), S_OK);
    EXPECT_EQ(videoInfo(*type).dwBitRate, 2'147'483'648u);
    EXPECT_EQ(videoInfo(*type).AvgTimePerFrame, 166'667);
    EXPECT_EQ(videoInfo(*type).bmiHeader.biSizeImage, 6'220'800u);
    freeType(type);
    VIDEO_STREAM_CONFIG_CAPS c;
    std::memcpy(&c, caps, sizeof c);
    EXPECT_EQ(c.MinBitsPerSecond, 2'147'483'647);
    EXPECT_EQ(c.MaxBitsPerSecond, 2'147'483'647);
    EXPECT_EQ(sender.ask("delete"), "deleted");
}

// ---- Registration ----

// Runs regsvr32 in the Wine prefix on the DLL; its exit code.
DWORD regsvr32(const std::wstring& options) {
    wchar_t dll[MAX_PATH];
    ::MultiByteToWideChar(CP_ACP, 0, dllPath().c_str(), -1, dll, MAX_PATH);
    std::wstring cmd = L"regsvr32.exe " + options + L" \"" + dll + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return ~0u;
    ::WaitForSingleObject(pi.hProcess, 60'000);
    DWORD code = ~0u;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return code;
}

struct DeviceEntry {
    std::wstring clsid;
    DWORD merit = 0;
};

// The video input devices named "Qivo VirtualCam".
std::vector<DeviceEntry> cameraEntries() {
    std::vector<DeviceEntry> found;
    Ref<ICreateDevEnum> devices;
    if (FAILED(::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  devices.outVoid())))
        return found;
    Ref<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.out(), 0) != S_OK) return found;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        Ref<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.outVoid()))) {
            VARIANT name, clsid, data;
            ::VariantInit(&name);
            ::VariantInit(&clsid);
            ::VariantInit(&data);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                std::wstring(name.bstrVal) == L"Qivo VirtualCam") {
                DeviceEntry entry;
                if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR) entry.clsid = clsid.bstrVal;
                // The filter data starts with its version and its merit.
                if (SUCCEEDED(bag->Read(L"FilterData", &data, nullptr)) && data.vt == (VT_ARRAY | VT_UI1)) {
                    void* bytes = nullptr;
                    if (SUCCEEDED(::SafeArrayAccessData(data.parray, &bytes))) {
                        if (data.parray->rgsabound[0].cElements >= 8) std::memcpy(&entry.merit, static_cast<BYTE*>(bytes) + 4, 4);
                        ::SafeArrayUnaccessData(data.parray);
                    }
                }
                found.push_back(entry);
            }
            ::VariantClear(&name);
            ::VariantClear(&clsid);
            ::VariantClear(&data);
        }
        moniker->Release();
    }
    return found;
}

std::wstring registryString(const std::wstring& key, const wchar_t* value) {
    wchar_t text[MAX_PATH * 2] = {};
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

bool keyExists(const std::wstring& key) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(::towlower(c));
    return s;
}

TEST(Filter, RegistrationListsTheCameraOnceAndUnregistrationRemovesIt) {
    ComScope com;
    const std::wstring key = std::wstring(L"CLSID\\") + kClsidText;
    ASSERT_EQ(regsvr32(L"/s"), 0u);
    auto entries = cameraEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(lower(entries[0].clsid), lower(kClsidText));
    EXPECT_EQ(entries[0].merit, 0x200000u);
    EXPECT_EQ(registryString(key, nullptr), L"Qivo VirtualCam");
    const std::wstring server = registryString(key + L"\\InprocServer32", nullptr);
    EXPECT_NE(lower(server).find(L"qivo_framegate_x64.dll"), std::wstring::npos) << std::string(server.begin(), server.end());
    EXPECT_EQ(registryString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");

    ASSERT_EQ(regsvr32(L"/s"), 0u);
    EXPECT_EQ(cameraEntries().size(), 1u) << "registering again leaves one entry";

    // Made by its class id, as camera applications do.
    {
        Ref<IBaseFilter> filter;
        EXPECT_EQ(::CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.outVoid()), S_OK);
    }

    ASSERT_EQ(regsvr32(L"/u /s"), 0u);
    EXPECT_TRUE(cameraEntries().empty());
    EXPECT_FALSE(keyExists(key));
    Dll dll;
    ASSERT_TRUE(dll.loaded());
    EXPECT_TRUE(FAILED(dll.unregisterServer())) << "no entry left to remove";
    EXPECT_FALSE(keyExists(key));
}

// ---- A graph of Wine's own filters ----

// Keeps the buffers the sample grabber passes on, and wakes a waiter.
class GrabberCallback final : public TestObject<ISampleGrabberCB> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *out = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* buffer, long length) override {
        std::lock_guard lock(mu_);
        last_.assign(buffer, buffer + length);
        ++count_;
        cv_.notify_all();
        return S_OK;
    }
    // Waits up to `seconds` for a buffer equal to `wanted`.
    bool waitFor(const std::vector<std::uint8_t>& wanted, double seconds) {
        std::unique_lock lock(mu_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (last_ == wanted) return true;
            const int seen = count_;
            if (!cv_.wait_until(lock, end, [&] { return count_ > seen; })) return false;
        }
    }
    int count() {
        std::lock_guard lock(mu_);
        return count_;
    }
    // Waits up to `seconds` for a buffer after the first `seen`.
    bool waitMore(int seen, double seconds) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count_ > seen; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> last_;
    int count_ = 0;
};

// A graph of `source`, Wine's sample grabber, whose buffers go to a
// `GrabberCallback`, and a null renderer, not yet connected.
struct GrabberGraph {
    Ref<IGraphBuilder> graph;
    Ref<IBaseFilter> grabberFilter, renderer;
    Ref<ISampleGrabber> grabber;
    GrabberCallback* callback = new GrabberCallback;

    void build(IBaseFilter* source) {
        ASSERT_EQ(::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph.outVoid()),
                  S_OK);
        ASSERT_EQ(::CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     grabberFilter.outVoid()),
                  S_OK);
        ASSERT_EQ(::CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     renderer.outVoid()),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(source, L"Qivo VirtualCam"), S_OK);
        ASSERT_EQ(graph->AddFilter(grabberFilter.p, L"Grabber"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.p, L"Null"), S_OK);
        ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid()), S_OK);
        ASSERT_EQ(grabber->SetCallback(callback, 1), S_OK);
    }
    ~GrabberGraph() {
        if (grabber) grabber->SetCallback(nullptr, 1);
        callback->Release();
    }
};

TEST(Filter, AGraphWithWinesSampleGrabberGetsTheSendersFrames) {
    ComScope com;
    Dll dll;
    ASSERT_TRUE(dll.loaded());
    // Registration initialises COM itself: it runs on a thread of its own.
    auto onOwnThread = [](HRESULT(STDAPICALLTYPE * entry)()) {
        HRESULT hr = E_FAIL;
        std::thread([&] { hr = entry(); }).join();
        return hr;
    };
    ASSERT_EQ(onOwnThread(dll.registerServer), S_OK);
    struct Unregister {
        std::function<void()> undo;
        ~Unregister() { undo(); }
    } unregister{[&] { onOwnThread(dll.unregisterServer); }};

    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 640 480"), "valid");

    Ref<IBaseFilter> source;
    ASSERT_EQ(::CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.outVoid()), S_OK);
    GrabberGraph g;
    ASSERT_NO_FATAL_FAILURE(g.build(source.p));
    auto& [graph, grabberFilter, renderer, grabber, callback] = g;
    AM_MEDIA_TYPE rgb{};
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(grabber->SetMediaType(&rgb), S_OK);

    Ref<IPin> sourceOut, grabberIn, grabberOut, rendererIn;
    ASSERT_EQ(firstPin(source.p, PINDIR_OUTPUT, sourceOut.out()), S_OK);
    ASSERT_EQ(firstPin(grabberFilter.p, PINDIR_INPUT, grabberIn.out()), S_OK);
    ASSERT_EQ(firstPin(grabberFilter.p, PINDIR_OUTPUT, grabberOut.out()), S_OK);
    ASSERT_EQ(firstPin(renderer.p, PINDIR_INPUT, rendererIn.out()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(sourceOut.p, grabberIn.p, nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(grabberOut.p, rendererIn.p, nullptr), S_OK);

    Ref<IMediaFilter> timing;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, timing.outVoid()), S_OK);
    timing->SetSyncSource(nullptr);  // samples go out as they come
    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.outVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));

    for (std::uint32_t seed : {11u, 12u}) {
        ASSERT_EQ(sender.ask("frame " + std::to_string(seed)), "sent");
        EXPECT_TRUE(callback->waitFor(toDib(makeImage(640, 480, seed), 640, 480), 10.0)) << "frame " << seed;
    }
    ASSERT_EQ(sender.ask("delete"), "deleted");
    EXPECT_TRUE(callback->waitFor(dimmed(toDib(makeImage(640, 480, 12), 640, 480)), 10.0)) << "dimmed once gone";
    const int seen = callback->count();
    EXPECT_TRUE(callback->waitFor(dimmed(toDib(makeImage(640, 480, 12), 640, 480)), 0.0) && callback->waitMore(seen, 5.0))
        << "the dimmed picture goes on";

    control->Stop();
}


// ---- Stopping while samples are held downstream ----

// Runs `stop` on a thread of its own and waits for it to return. A stop
// that never returns (a wait nothing ends) ends the test program after a
// deadline only a hang reaches, as nothing could clean up after it.
void stopReturns(const std::function<void()>& stop) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([stop, done] {
        stop();
        *done = true;
    }).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!*done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!*done) {
        std::fprintf(stderr, "the stop has not returned after 2 minutes: giving up\n");
        std::fflush(stderr);
        ::TerminateProcess(::GetCurrentProcess(), 1);
    }
}

// The pin's worker waits for a free buffer of Wine's memory allocator while
// the downstream keeps both: the stop's decommit ends that wait.
TEST(Filter, StopReturnsWhileTheDownstreamHoldsEveryBuffer) {
    ComScope com;
    Dll dll;
    ASSERT_TRUE(dll.loaded());
    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 640 480"), "valid");
    Ref<IBaseFilter> filter;
    ASSERT_EQ(makeFilter(dll, filter.out()), S_OK);
    Ref<IPin> pin;
    ASSERT_EQ(firstPin(filter.p, PINDIR_OUTPUT, pin.out()), S_OK);
    auto* input = new TestInputPin(nullptr);
    input->holdSamples = true;
    ASSERT_EQ(pin->Connect(input, nullptr), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    for (std::uint32_t seed = 1; input->held() < 2 && seed <= 50; ++seed) {
        ASSERT_EQ(sender.ask("frame " + std::to_string(seed)), "sent");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(input->held(), 2) << "the allocator's two buffers";
    stopReturns([&] { filter->Stop(); });
    EXPECT_EQ(pin->Disconnect(), S_OK);
    input->Release();
}

// ---- A capture graph as camera applications build it ----

// Whether the graph holds a filter of class `clsid`.
bool graphHolds(IGraphBuilder* graph, const CLSID& clsid) {
    Ref<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.out()))) return false;
    bool found = false;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        CLSID c{};
        found = found || (SUCCEEDED(filter->GetClassID(&c)) && c == clsid);
        filter->Release();
    }
    return found;
}

// The capture graph builder renders the camera's preview through Wine's
// smart tee (the pin is a capture pin, with no preview pin beside it): the
// tee copies every sample into a buffer of the camera's own allocator while
// it still holds the sample it got.
TEST(Filter, APreviewGraphBuiltThroughRenderStreamGetsTheFramesAndStops) {
    ComScope com;
    Dll dll;
    ASSERT_TRUE(dll.loaded());
    ReceiverProcess sender;
    ASSERT_TRUE(sender.started());
    ASSERT_EQ(sender.ask("camera 640 480"), "valid");

    Ref<IBaseFilter> source;
    ASSERT_EQ(makeFilter(dll, source.out()), S_OK);
    GrabberGraph g;
    ASSERT_NO_FATAL_FAILURE(g.build(source.p));
    auto& [graph, grabberFilter, renderer, grabber, callback] = g;
    Ref<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                 builder.outVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.p), S_OK);

    ASSERT_TRUE(SUCCEEDED(
        builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.p, grabberFilter.p, renderer.p)));
    ASSERT_TRUE(graphHolds(graph.p, CLSID_SmartTee));

    Ref<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.outVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The graph runs on its own clock: the renderer holds samples to their times.
    Ref<IMediaFilter> timing;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, timing.outVoid()), S_OK);
    Ref<IReferenceClock> clock;
    ASSERT_EQ(timing->GetSyncSource(clock.out()), S_OK);
    EXPECT_TRUE(clock) << "the graph has a clock";

    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        ASSERT_EQ(sender.ask("frame " + std::to_string(seed)), "sent");
        if (!callback->waitFor(toDib(makeImage(640, 480, seed), 640, 480), 5.0)) {
            ADD_FAILURE() << "frame " << seed << " did not arrive; samples seen: " << callback->count();
            break;
        }
    }
    EXPECT_GE(callback->count(), 8);
    stopReturns([&] { control->Stop(); });
}

}  // namespace
}  // namespace framegate
#endif
