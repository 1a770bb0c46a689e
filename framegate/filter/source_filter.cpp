#include "source_filter.hpp"

#include <cstring>

#include "media_type.hpp"

namespace framegate::filter {

namespace {

// An enumerator over a snapshot of items. `Traits` says how an item is kept
// (`keep`/`drop`) and handed out (`give`, null on failure).
template <class Interface, class Traits>
class Enumerator final : public Interface {
public:
    using Item = typename Traits::Item;
    using Out = typename Traits::Out;

    explicit Enumerator(std::vector<Item> items, std::size_t position = 0)
        : items_(std::move(items)), position_(position) {
        com::objectCreated();
    }
    ~Enumerator() {
        for (Item& item : items_) Traits::drop(item);
        com::objectDestroyed();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == Traits::iid()) return com::handOut(static_cast<Interface*>(this), out);
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Out* out, ULONG* fetched) override {
        if (!out || (!fetched && count != 1)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < items_.size()) {
            Out given = Traits::give(items_[position_]);
            if (!given) break;
            out[n++] = given;
            ++position_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const std::size_t left = items_.size() - position_;
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
        if (!out) return E_POINTER;
        std::vector<Item> copy;
        for (const Item& item : items_) copy.push_back(Traits::keep(item));
        *out = new (std::nothrow) Enumerator(std::move(copy), position_);
        if (*out) return S_OK;
        for (Item& item : copy) Traits::drop(item);
        return E_OUTOFMEMORY;
    }

private:
    std::vector<Item> items_;
    std::size_t position_;
    std::atomic<ULONG> refs_{1};
};

struct PinItems {
    using Item = IPin*;
    using Out = IPin*;
    static const IID& iid() { return IID_IEnumPins; }
    static Item keep(IPin* pin) {
        pin->AddRef();
        return pin;
    }
    static void drop(IPin* pin) { pin->Release(); }
    static Out give(IPin* pin) { return keep(pin); }
};

struct TypeItems {
    using Item = AM_MEDIA_TYPE;
    using Out = AM_MEDIA_TYPE*;
    static const IID& iid() { return IID_IEnumMediaTypes; }
    static Item keep(const AM_MEDIA_TYPE& type) {
        AM_MEDIA_TYPE copy{};
        if (FAILED(media::copyType(copy, type))) copy = AM_MEDIA_TYPE{};
        return copy;
    }
    static void drop(AM_MEDIA_TYPE& type) { media::freeFormat(type); }
    static Out give(const AM_MEDIA_TYPE& type) { return media::newCopy(type); }
};

// A partly given type (GUID_NULL fields are wildcards) that `full` matches.
bool matchesPartial(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
    auto fits = [](const GUID& want, const GUID& have) { return want == GUID_NULL || want == have; };
    return fits(partial.majortype, full.majortype) && fits(partial.subtype, full.subtype) &&
           fits(partial.formattype, full.formattype);
}

bool fullySpecified(const AM_MEDIA_TYPE& type) {
    return type.majortype != GUID_NULL && type.subtype != GUID_NULL && type.formattype != GUID_NULL;
}

}  // namespace

// ---- SourceFilter ----

SourceFilter::SourceFilter(IUnknown* outer, const CLSID& clsid) : com::Unknown(outer), clsid_(clsid) {}

SourceFilter::~SourceFilter() {
    stopPins();
    for (OutputPin* pin : pins_) delete pin;
    if (clock_) clock_->Release();
}

HRESULT STDMETHODCALLTYPE SourceFilter::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return com::handOut(static_cast<IBaseFilter*>(this), out);
    return com::Unknown::NonDelegatingQueryInterface(riid, out);
}

void SourceFilter::addPin(OutputPin* pin) { pins_.push_back(pin); }

void SourceFilter::stopPins() {
    std::lock_guard lock(stateLock_);
    if (state_ == State_Stopped) return;
    for (OutputPin* pin : pins_) pin->inactive();
    state_ = State_Stopped;
}

HRESULT STDMETHODCALLTYPE SourceFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::Stop() {
    stopPins();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::Pause() {
    std::lock_guard lock(stateLock_);
    if (state_ == State_Stopped) {
        for (OutputPin* pin : pins_) {
            if (!pin->isConnected()) continue;
            const HRESULT hr = pin->active();
            if (FAILED(hr)) {
                for (OutputPin* started : pins_) started->inactive();
                return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::Run(REFERENCE_TIME start) {
    std::lock_guard lock(stateLock_);
    if (state_ == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    start_ = start;
    state_ = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::lock_guard lock(stateLock_);
    *state = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(stateLock_);
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lock(stateLock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::EnumPins(IEnumPins** out) {
    if (!out) return E_POINTER;
    std::vector<IPin*> pins;
    {
        std::lock_guard lock(stateLock_);
        for (OutputPin* pin : pins_) pins.push_back(PinItems::keep(pin));
    }
    *out = new (std::nothrow) Enumerator<IEnumPins, PinItems>(std::move(pins));
    if (*out) return S_OK;
    for (IPin* pin : pins) PinItems::drop(pin);
    return E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE SourceFilter::FindPin(LPCWSTR id, IPin** out) {
    if (!id || !out) return E_POINTER;
    std::lock_guard lock(stateLock_);
    for (OutputPin* pin : pins_) {
        if (pin->name() == id) return com::handOut(static_cast<IPin*>(pin), reinterpret_cast<void**>(out));
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE SourceFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard lock(stateLock_);
    std::memset(info->achName, 0, sizeof info->achName);
    name_.copy(info->achName, std::size(info->achName) - 1);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard lock(stateLock_);
    graph_ = graph;
    name_ = graph && name ? name : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SourceFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// ---- OutputPin ----

OutputPin::OutputPin(SourceFilter* filter, const wchar_t* name)
    : com::Unknown(filter->owner()), filter_(filter), name_(name) {}

OutputPin::~OutputPin() { breakConnection(); }

HRESULT STDMETHODCALLTYPE OutputPin::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin) return com::handOut(static_cast<IPin*>(this), out);
    if (riid == IID_IQualityControl) return com::handOut(static_cast<IQualityControl*>(this), out);
    return E_NOINTERFACE;
}

HRESULT OutputPin::checkMediaType(const AM_MEDIA_TYPE& type) {
    AM_MEDIA_TYPE ours{};
    HRESULT hr = GetMediaType(&ours);
    if (SUCCEEDED(hr)) hr = media::sameType(type, ours) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    media::freeFormat(ours);
    return hr;
}

HRESULT STDMETHODCALLTYPE OutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted) {
    if (!receiver) return E_POINTER;
    std::lock_guard lock(filter_->stateLock());
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (wanted && fullySpecified(*wanted)) {
        if (checkMediaType(*wanted) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return attemptConnection(receiver, *wanted);
    }
    AM_MEDIA_TYPE ours{};
    HRESULT hr = GetMediaType(&ours);
    if (SUCCEEDED(hr))
        hr = !wanted || matchesPartial(*wanted, ours) ? attemptConnection(receiver, ours) : VFW_E_NO_ACCEPTABLE_TYPES;
    media::freeFormat(ours);
    return hr;
}

HRESULT OutputPin::attemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type) {
    // The connection stands while the receiver accepts it, so that it can
    // ask this pin about it.
    HRESULT hr = media::copyType(type_, type);
    if (FAILED(hr)) return hr;
    connected_ = receiver;
    connected_->AddRef();
    hr = receiver->ReceiveConnection(this, &type_);
    if (SUCCEEDED(hr)) {
        hr = decideAllocator();
        if (SUCCEEDED(hr)) return S_OK;
        receiver->Disconnect();
    }
    breakConnection();
    return hr;
}

HRESULT OutputPin::decideAllocator() {
    HRESULT hr = connected_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
    if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
    ALLOCATOR_PROPERTIES wanted{};
    input_->GetAllocatorRequirements(&wanted);
    // A receiver without alignment needs gets whole bytes.
    if (wanted.cbAlign == 0) wanted.cbAlign = 1;
    IMemAllocator* allocator = nullptr;
    // The receiver's allocator first, then a memory allocator of our own.
    hr = input_->GetAllocator(&allocator);
    if (SUCCEEDED(hr) && allocator) {
        ALLOCATOR_PROPERTIES request = wanted;
        hr = DecideBufferSize(allocator, &request);
        if (SUCCEEDED(hr)) hr = input_->NotifyAllocator(allocator, FALSE);
        if (SUCCEEDED(hr)) {
            allocator_ = allocator;
            return S_OK;
        }
        allocator->Release();
        allocator = nullptr;
    }
    hr = ::CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(&allocator));
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES request = wanted;
    hr = DecideBufferSize(allocator, &request);
    if (SUCCEEDED(hr)) hr = input_->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    allocator_ = allocator;
    return S_OK;
}

void OutputPin::breakConnection() {
    if (allocator_) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_) input_->Release();
    input_ = nullptr;
    if (connected_) connected_->Release();
    connected_ = nullptr;
    media::freeFormat(type_);
    type_ = AM_MEDIA_TYPE{};
}

HRESULT STDMETHODCALLTYPE OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE OutputPin::Disconnect() {
    std::lock_guard lock(filter_->stateLock());
    if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!connected_) return S_FALSE;
    breakConnection();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard lock(filter_->stateLock());
    *pin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard lock(filter_->stateLock());
    if (!connected_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return media::copyType(*type, type_);
}

HRESULT STDMETHODCALLTYPE OutputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = PINDIR_OUTPUT;
    std::memset(info->achName, 0, sizeof info->achName);
    name_.copy(info->achName, std::size(info->achName) - 1);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    const std::size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OutputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return checkMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE OutputPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    std::vector<AM_MEDIA_TYPE> types;
    AM_MEDIA_TYPE ours{};
    if (SUCCEEDED(GetMediaType(&ours))) types.push_back(ours);
    *out = new (std::nothrow) Enumerator<IEnumMediaTypes, TypeItems>(std::move(types));
    if (*out) return S_OK;
    for (AM_MEDIA_TYPE& type : types) TypeItems::drop(type);
    return E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE OutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::EndFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE OutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }
HRESULT STDMETHODCALLTYPE OutputPin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OutputPin::SetSink(IQualityControl*) { return S_OK; }

HRESULT OutputPin::active() { return allocator_ ? allocator_->Commit() : S_OK; }

HRESULT OutputPin::inactive() { return allocator_ ? allocator_->Decommit() : S_OK; }

HRESULT OutputPin::deliver(IMediaSample* sample) { return input_ ? input_->Receive(sample) : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::deliverEndOfStream() { return connected_ ? connected_->EndOfStream() : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::deliverBeginFlush() { return connected_ ? connected_->BeginFlush() : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::deliverEndFlush() { return connected_ ? connected_->EndFlush() : VFW_E_NOT_CONNECTED; }

// ---- SourceStream ----

SourceStream::~SourceStream() { stopWorker(); }

HRESULT SourceStream::active() {
    if (worker_) return S_OK;
    HRESULT hr = OutputPin::active();
    if (FAILED(hr) || !allocator()) return hr;
    stop_ = false;
    worker_ = os::startThread([this] { run(); });
    if (!worker_) {
        OutputPin::inactive();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SourceStream::inactive() {
    stopWorker();
    return S_OK;
}

void SourceStream::stopWorker() {
    if (!worker_) {
        OutputPin::inactive();
        return;
    }
    // A sample waiting downstream is flushed out, a wait for a free buffer
    // ends with the decommit, then the worker sees the stop.
    stop_ = true;
    deliverBeginFlush();
    OutputPin::inactive();
    worker_->join();
    worker_.reset();
    deliverEndFlush();
}

void SourceStream::run() {
    if (FAILED(OnThreadCreate())) {
        deliverEndOfStream();
        OnThreadDestroy();
        return;
    }
    while (!stop_) {
        IMediaSample* sample = nullptr;
        HRESULT hr = allocator()->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) break;  // decommitted: stopping
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = deliver(sample);
            sample->Release();
            if (hr != S_OK) break;  // downstream wants no more
            continue;
        }
        sample->Release();
        if (!stop_) deliverEndOfStream();
        break;
    }
    OnThreadDestroy();
}

}  // namespace framegate::filter
