// Base of every pass-through wrapper: an object handed to the game in front
// of a real system object (a palette, the DirectInput objects, the
// DirectShow graph objects). It holds the real pointer, forwards reference
// counting to it (the count the game sees is the real object's), and is
// entered in the global wrapper table under the real pointer while it lives,
// so one real object always has one wrapper. Emulated objects, which have
// no real object, build on EmulatedObject instead.
#pragma once

#include "ddraw/WrapperTables.h"
#include "framework/ComPtr.h"

#include <windows.h>

#include <new>

template <class Interface, class Real = Interface>
class PassThroughWrapper : public Interface, public AddressLookupTableObject {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return real_->AddRef(); }
    // Forwards. With the real object's last reference the wrapper goes too,
    // and leaves the wrapper table.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = real_->Release();
        if (count == 0) {
            real_.Detach(); // that was the reference this wrapper took over
            delete this;
        }
        return count;
    }

    Real* GetReal() const { return real_.Get(); }

protected:
    // Takes over the reference the real call handed out with `real`: from
    // now on the game counts it through this wrapper.
    explicit PassThroughWrapper(Real* real) : real_(ComPtr<Real>::Adopt(real))
    {
        GlobalWrapperTable::Instance().Register(real, this);
    }
    ~PassThroughWrapper() override
    {
        GlobalWrapperTable::Instance().Unregister(this);
        // Deleted with references still counted (the table's teardown when
        // the library unloads): those belong to the game, which may still
        // use the real object.
        real_.Detach();
    }
    PassThroughWrapper(const PassThroughWrapper&) = delete;
    PassThroughWrapper& operator=(const PassThroughWrapper&) = delete;

    // One of the wrapper's own identifiers: itself, counted at the real object.
    HRESULT ReturnSelf(void** out)
    {
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }

    ComPtr<Real> real_;
};

// The registered wrapper of `real` when it is a W, else a new W (null when
// none can be made).
template <class W, class Real>
W* WrapperFor(Real* real)
{
    if (AddressLookupTableObject* found = GlobalWrapperTable::Instance().Find(real))
        if (W* same = dynamic_cast<W*>(found))
            return same;
    return new (std::nothrow) W(real);
}
