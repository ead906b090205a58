// A stand-in for the splitter module the game ships: it exports
// DllGetClassObject for the splitter's class, and its factory hands out the
// platform's own AVI splitter, so loading a filter module without
// registration is exercised with a filter that really parses the test clips.
#include <windows.h>
#include <dshow.h>
#include <uuids.h>

namespace {

const CLSID kSplitterClass = {0x529A00DB, 0x0C43, 0x4F5B, {0x8E, 0xF2, 0x05, 0x00, 0x4C, 0xBE, 0x0C, 0x6F}};

class SplitterFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the life of the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

SplitterFactory g_factory;

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, kSplitterClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}
