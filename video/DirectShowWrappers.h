// Wrappers in front of the game's filter graphs. Files ending in ".mv" are
// rendered by the mixing renderer in renderless mode onto the game's device,
// through our allocator-presenter; every graph gets the shipped splitter
// filter when the asset folder has it; the video window covers the back
// buffer; media-control requests get an object of their own each.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "ddraw/PassThroughWrapper.h"

namespace video {

// Replaces *inOut, a new filter graph's IFilterGraph or IGraphBuilder, with
// its wrapper (the registered one when the real pointer has one); other
// identifiers leave it as it is.
void WrapFilterGraphInterface(REFIID iid, void** inOut);

// The user id under which the allocator is attached to the renderer.
const DWORD_PTR kAllocatorUserId = 0xACDCACDC;

// The filter-graph operations both graph wrappers pass on unchanged.
template <class Graph>
class FilterGraphPassThrough : public PassThroughWrapper<Graph> {
public:
    // real_ is reached through this-> here because the base class depends on Graph: the compiler
    // does not look up an unqualified name in a dependent base. Filters and pins go to the real
    // graph exactly as the caller gave them.
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        return this->real_->AddFilter(filter, name);
    }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override { return this->real_->RemoveFilter(filter); }
    // The enumerator is the real graph's own, so it also lists filters that m_IGraphBuilder put
    // there itself, such as the splitter.
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) override { return this->real_->EnumFilters(out); }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** out) override
    {
        return this->real_->FindFilterByName(name, out);
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override
    {
        return this->real_->ConnectDirect(out, in, type);
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override { return this->real_->Reconnect(pin); }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override { return this->real_->Disconnect(pin); }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return this->real_->SetDefaultSyncSource(); }

protected:
    // Protected, so this class serves only as a base. QueryInterface is left to the derived
    // classes, because the two differ in what they hand back.
    explicit FilterGraphPassThrough(Graph* real) : PassThroughWrapper<Graph>(real) {}
};

// Stands in for a graph that was asked for as plain IFilterGraph. It changes no operation;
// rendering a file is not part of this interface, so the splitter and renderer work lives in
// m_IGraphBuilder alone.
class m_IFilterGraph final : public FilterGraphPassThrough<IFilterGraph> {
public:
    explicit m_IFilterGraph(IFilterGraph* real) : FilterGraphPassThrough(real) {}
    // Hands back what the real graph returns. Media control and the video window are wrapped only
    // when they are asked for through m_IGraphBuilder.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return real_->QueryInterface(iid, out);
    }
};

// The graph wrapper that alters behaviour, in two places: QueryInterface, which decides what the
// caller gets for media control and the video window, and RenderFile, which prepares the graph
// with the two private helpers. Everything else reaches the real graph with the same arguments and
// returns its result.
class m_IGraphBuilder final : public FilterGraphPassThrough<IGraphBuilder> {
public:
    explicit m_IGraphBuilder(IGraphBuilder* real) : FilterGraphPassThrough(real) {}
    // The real graph answers; media control and the video window come back
    // wrapped.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    // Connect and Render go straight to the real graph and call neither helper. A graph built by
    // hand from AddSourceFilter and Render therefore gets no splitter or renderer from these
    // calls.
    HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) override { return real_->Connect(out, in); }
    HRESULT STDMETHODCALLTYPE Render(IPin* out) override { return real_->Render(out); }
    // ".mv" files through the renderless mixing renderer; the splitter for
    // every file.
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playList) override;
    // Adds the source under the caller's name without looking at the file's ending; the ".mv"
    // choice belongs to RenderFile.
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override
    {
        return real_->AddSourceFilter(file, name, out);
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) override { return real_->SetLogFile(file); }
    HRESULT STDMETHODCALLTYPE Abort() override { return real_->Abort(); }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return real_->ShouldOperationContinue(); }

private:
    // The renderer with our allocator-presenter attached, added to the graph
    // on success; the failure that stops the rendering otherwise.
    HRESULT AddRenderlessRenderer();
    // Returns nothing, so unlike the renderer's HRESULT, a splitter that cannot be created or
    // added is not reported to the caller. CreateSplitterFilter answers null when the module is
    // not there, and that case has to be expected here.
    void AddSplitter();
};

// A media control of its own per request: it owns the real media control's
// reference it was made with and is in no table.
class FakeIMediaControl final : public IMediaControl {
public:
    // Takes over the caller's reference to real without adding one, so whoever creates the object
    // must not release that pointer afterwards.
    explicit FakeIMediaControl(IMediaControl* real) : real_(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // Counts holders of this object only; the real control's count is not touched. One AddRef
    // takes references_ from 1 to 2, and two Releases are then needed to reach 0, while the real
    // control still sees a single reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return real_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override
    {
        return real_->GetTypeInfo(index, locale, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return real_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    // Automation calls go to the real control by dispatch id and do not pass through Run, Pause or
    // Stop below. A change made to one of those methods has to be made here too if script-style
    // callers are to see it.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override
    {
        return real_->Invoke(id, iid, locale, flags, params, result, exception, argumentError);
    }
    // The real result is returned untouched. That matters for S_FALSE, which tells the caller that
    // the graph is still changing state and GetState should be asked.
    HRESULT STDMETHODCALLTYPE Run() override { return real_->Run(); }
    HRESULT STDMETHODCALLTYPE Pause() override { return real_->Pause(); }
    HRESULT STDMETHODCALLTYPE Stop() override { return real_->Stop(); }
    HRESULT STDMETHODCALLTYPE GetState(LONG timeout, OAFilterState* state) override
    {
        return real_->GetState(timeout, state);
    }
    // Renders through the real control, not through m_IGraphBuilder::RenderFile, so the ending of
    // the file name makes no difference on this path.
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) override { return real_->RenderFile(file); }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch** out) override
    {
        return real_->AddSourceFilter(file, out);
    }
    // The collection belongs to the real graph, and the filters reached through it are not wrapped
    // here.
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** out) override
    {
        return real_->get_FilterCollection(out);
    }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** out) override
    {
        return real_->get_RegFilterCollection(out);
    }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return real_->StopWhenReady(); }

private:
    // Private, so outside code can neither delete the object nor place it on the stack; its life
    // is governed by the reference count.
    ~FakeIMediaControl() = default;
    // A copy would hold the same real_ pointer without a reference of its own, and the one
    // reference would be given up twice.
    FakeIMediaControl(const FakeIMediaControl&) = delete;
    FakeIMediaControl& operator=(const FakeIMediaControl&) = delete;

    // Holds the one reference taken over in the constructor. Every forwarding method uses it
    // without a null check, so it must be a valid control.
    IMediaControl* real_;
    // Starts at 1 for the requester that receives the new object, so no AddRef is needed before
    // handing it out.
    ULONG references_ = 1;
};

// Passes the whole window interface on except SetWindowPosition, which puts its own rectangle in
// place of the caller's. The property methods keep the real window's values and results.
class m_IVideoWindow final : public PassThroughWrapper<IVideoWindow> {
public:
    explicit m_IVideoWindow(IVideoWindow* real) : PassThroughWrapper(real) {}
    // Returns the real object's interfaces as they are; this method does no wrapping.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return real_->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return real_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override
    {
        return real_->GetTypeInfo(index, locale, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return real_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    // Properties set by dispatch id go directly to the real window. SetWindowPosition invoked this
    // way keeps the caller's rectangle, since the override in this class is not involved.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override
    {
        return real_->Invoke(id, iid, locale, flags, params, result, exception, argumentError);
    }
    HRESULT STDMETHODCALLTYPE put_Caption(BSTR v) override { return real_->put_Caption(v); }
    HRESULT STDMETHODCALLTYPE get_Caption(BSTR* v) override { return real_->get_Caption(v); }
    HRESULT STDMETHODCALLTYPE put_WindowStyle(LONG v) override { return real_->put_WindowStyle(v); }
    HRESULT STDMETHODCALLTYPE get_WindowStyle(LONG* v) override { return real_->get_WindowStyle(v); }
    HRESULT STDMETHODCALLTYPE put_WindowStyleEx(LONG v) override { return real_->put_WindowStyleEx(v); }
    HRESULT STDMETHODCALLTYPE get_WindowStyleEx(LONG* v) override { return real_->get_WindowStyleEx(v); }
    // The on/off properties, such as AutoShow, Visible and FullScreenMode, use automation
    // booleans: OATRUE is -1 and OAFALSE is 0. Values pass through unconverted, so compare with
    // those constants and not with 1.
    HRESULT STDMETHODCALLTYPE put_AutoShow(LONG v) override { return real_->put_AutoShow(v); }
    HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* v) override { return real_->get_AutoShow(v); }
    HRESULT STDMETHODCALLTYPE put_WindowState(LONG v) override { return real_->put_WindowState(v); }
    HRESULT STDMETHODCALLTYPE get_WindowState(LONG* v) override { return real_->get_WindowState(v); }
    HRESULT STDMETHODCALLTYPE put_BackgroundPalette(LONG v) override { return real_->put_BackgroundPalette(v); }
    HRESULT STDMETHODCALLTYPE get_BackgroundPalette(LONG* v) override { return real_->get_BackgroundPalette(v); }
    HRESULT STDMETHODCALLTYPE put_Visible(LONG v) override { return real_->put_Visible(v); }
    HRESULT STDMETHODCALLTYPE get_Visible(LONG* v) override { return real_->get_Visible(v); }
    // Left, Width, Top and Height set one at a time are honoured as given; only SetWindowPosition
    // replaces the requested place.
    HRESULT STDMETHODCALLTYPE put_Left(LONG v) override { return real_->put_Left(v); }
    HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return real_->get_Left(v); }
    HRESULT STDMETHODCALLTYPE put_Width(LONG v) override { return real_->put_Width(v); }
    HRESULT STDMETHODCALLTYPE get_Width(LONG* v) override { return real_->get_Width(v); }
    HRESULT STDMETHODCALLTYPE put_Top(LONG v) override { return real_->put_Top(v); }
    HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return real_->get_Top(v); }
    HRESULT STDMETHODCALLTYPE put_Height(LONG v) override { return real_->put_Height(v); }
    HRESULT STDMETHODCALLTYPE get_Height(LONG* v) override { return real_->get_Height(v); }
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND v) override { return real_->put_Owner(v); }
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* v) override { return real_->get_Owner(v); }
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND v) override { return real_->put_MessageDrain(v); }
    HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND* v) override { return real_->get_MessageDrain(v); }
    HRESULT STDMETHODCALLTYPE get_BorderColor(LONG* v) override { return real_->get_BorderColor(v); }
    HRESULT STDMETHODCALLTYPE put_BorderColor(LONG v) override { return real_->put_BorderColor(v); }
    HRESULT STDMETHODCALLTYPE get_FullScreenMode(LONG* v) override { return real_->get_FullScreenMode(v); }
    HRESULT STDMETHODCALLTYPE put_FullScreenMode(LONG v) override { return real_->put_FullScreenMode(v); }
    HRESULT STDMETHODCALLTYPE SetWindowForeground(LONG v) override { return real_->SetWindowForeground(v); }
    // Message and parameters are relayed unchanged, so any coordinates packed in them stay those
    // of the owner window.
    HRESULT STDMETHODCALLTYPE NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR w, LONG_PTR l) override
    {
        return real_->NotifyOwnerMessage(window, message, w, l);
    }
    // The requested place is ignored: the window covers the back buffer
    // (while there is one).
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    // Answers from the real window. After SetWindowPosition the numbers can therefore differ from
    // those the caller passed in.
    HRESULT STDMETHODCALLTYPE GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        return real_->GetWindowPosition(left, top, width, height);
    }
    HRESULT STDMETHODCALLTYPE GetMinIdealImageSize(LONG* width, LONG* height) override
    {
        return real_->GetMinIdealImageSize(width, height);
    }
    HRESULT STDMETHODCALLTYPE GetMaxIdealImageSize(LONG* width, LONG* height) override
    {
        return real_->GetMaxIdealImageSize(width, height);
    }
    // Reports the real window's restored place, with no adjustment to the back buffer.
    HRESULT STDMETHODCALLTYPE GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        return real_->GetRestorePosition(left, top, width, height);
    }
    HRESULT STDMETHODCALLTYPE HideCursor(LONG v) override { return real_->HideCursor(v); }
    HRESULT STDMETHODCALLTYPE IsCursorHidden(LONG* v) override { return real_->IsCursorHidden(v); }
};

} // namespace video
