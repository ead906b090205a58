/*
 * Creates the splitter by loading its module and asking the module's own class object function for
 * a factory, so the registry is not consulted. Any step that fails ends in null.
 */
#include "video/SplitterFilter.h"

namespace video {

const wchar_t kSplitterModulePath[] = L"nexil_assets\\dshow\\AV Splitter\\AVSplitter.ax";

IBaseFilter* CreateSplitterFilter()
{
    CLSID splitter = {};
    wchar_t text[] = L"{529A00DB-0C43-4F5B-8EF2-05004CBE0C6F}";
    if (FAILED(CLSIDFromString(text, &splitter)))
        return nullptr;
    // The handle is not freed, because the filter's code runs from this module.
    HMODULE module = LoadLibraryW(kSplitterModulePath);
    if (!module)
        return nullptr;
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!getClassObject)
        return nullptr;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(splitter, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
        return nullptr;
    IBaseFilter* filter = nullptr;
    // Resets the pointer so that a failed creation returns null whatever the factory wrote.
    if (FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        filter = nullptr;
    // Needed after success and failure alike; a created filter has its own reference.
    factory->Release();
    return filter;
}

} // namespace video
