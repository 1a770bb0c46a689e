#pragma once
// A small base for a DirectShow source filter with output pins that push
// samples from worker threads: the filter (pin list, Stop/Pause/Run, the
// reference clock, IBaseFilter), the output pin (connection with the pin's
// one media type, allocator negotiation, IQualityControl) and the stream pin
// (a worker thread that fills and delivers samples while the filter runs).
// A concrete filter derives from SourceFilter and adds its pins; a concrete
// pin derives from SourceStream and supplies its type, buffer size and
// samples.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "os.hpp"

namespace framegate::filter {

class OutputPin;

class SourceFilter : public com::Unknown, public IBaseFilter {
public:
    SourceFilter(IUnknown* outer, const CLSID& clsid);
    // Deletes the pins.
    ~SourceFilter() override;

    FRAMEGATE_DELEGATING_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    // The lock of the filter's state, its pins' connections and allocators.
    std::recursive_mutex& stateLock() { return stateLock_; }
    FILTER_STATE state() const { return state_; }

protected:
    // Takes ownership of `pin`.
    void addPin(OutputPin* pin);
    // Stops the pins' workers; a derived filter calls it before its own
    // members go.
    void stopPins();

private:
    std::recursive_mutex stateLock_;
    const CLSID clsid_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;  // not counted: the graph holds the filter
    std::wstring name_;
    std::vector<OutputPin*> pins_;
};

class OutputPin : public com::Unknown, public IPin, public IQualityControl {
public:
    OutputPin(SourceFilter* filter, const wchar_t* name);
    // Lets go of the connection.
    ~OutputPin() override;

    // A pin's references are its filter's; its interfaces are its own.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return NonDelegatingQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner()->Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IQualityControl: downstream asks for another pace; ignored here.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    // The pin's one media type (format block allocated into `type`).
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE* type) = 0;
    // Sets the allocator's properties for the connection.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    // S_OK for exactly the pin's media type.
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type);
    bool isConnected() const { return connected_ != nullptr; }
    // The type of the current connection.
    const AM_MEDIA_TYPE& connectionType() const { return type_; }
    const std::wstring& name() const { return name_; }

    // The filter leaves Stopped (commit the allocator) or enters it.
    virtual HRESULT active();
    virtual HRESULT inactive();

protected:
    SourceFilter* filter() const { return filter_; }
    IMemAllocator* allocator() const { return allocator_; }
    HRESULT deliver(IMediaSample* sample);
    HRESULT deliverEndOfStream();
    HRESULT deliverBeginFlush();
    HRESULT deliverEndFlush();

private:
    HRESULT attemptConnection(IPin* receiver, const AM_MEDIA_TYPE& type);
    HRESULT decideAllocator();
    void breakConnection();

    SourceFilter* const filter_;
    const std::wstring name_;
    IPin* connected_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    AM_MEDIA_TYPE type_{};
};

class SourceStream : public OutputPin {
public:
    using OutputPin::OutputPin;
    // Stops the worker if it still runs.
    ~SourceStream() override;

    HRESULT active() override;
    HRESULT inactive() override;

protected:
    // Fills one sample: S_OK delivers it, anything else ends the stream.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // On the worker thread, before the first sample and after the last.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }

private:
    void run();
    void stopWorker();

    std::atomic<bool> stop_{false};
    std::unique_ptr<os::Thread> worker_;
};

}  // namespace framegate::filter
