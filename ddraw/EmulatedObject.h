// Reference counting and family membership, written once for every emulated
// DirectDraw object. Counting is plain (not interlocked): the game calls these
// objects from its main thread only.
#pragma once

#include "ddraw/WrapperTables.h"

#include <ddraw.h>

#include <memory>
#include <utility>

// What an emulated object answers for a method it has no behaviour for: the
// real object such a call would go to does not exist.
constexpr HRESULT kNoRealObject = DDERR_UNSUPPORTED;

template <class Interface>
class EmulatedObject : public Interface, public AddressLookupTableObject {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refCount_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = --refCount_;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    const std::shared_ptr<WrapperLookupTable>& Family() const { return family_; }

protected:
    explicit EmulatedObject(std::shared_ptr<WrapperLookupTable> family) : family_(std::move(family)) {}
    ~EmulatedObject() override { GlobalWrapperTable::Instance().Unregister(this); }

    // Hands out this object under one of its own identifiers.
    HRESULT ReturnSelf(void** out)
    {
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

    static HRESULT Refuse(void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }

    IUnknown* real_ = nullptr; // none for emulated objects
    LONG refCount_ = 1;
    std::shared_ptr<WrapperLookupTable> family_;
};

// A family member registers under its identifier while it lives.
template <class Interface, const IID* Iid>
class FamilyMember : public EmulatedObject<Interface> {
protected:
    explicit FamilyMember(std::shared_ptr<WrapperLookupTable> family) : EmulatedObject<Interface>(std::move(family))
    {
        if (this->family_)
            this->family_->Register(*Iid, this);
    }
    ~FamilyMember() override
    {
        if (this->family_) {
            this->family_->Unregister(*Iid);
            this->family_.reset();
        }
    }
};
