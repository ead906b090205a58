// Object identity for everything handed to the game in place of a DirectX
// object. The global table maps a real interface pointer to its wrapper, so
// one real object always has one wrapper; a family table maps an interface
// identifier to the one emulated object answering for it inside one
// DirectDraw object family.
#pragma once

#include <windows.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>

// Second base of every wrapper: both tables store this, and delete through it.
class AddressLookupTableObject {
public:
    virtual ~AddressLookupTableObject() = default;
};

class GlobalWrapperTable {
public:
    static GlobalWrapperTable& Instance();

    AddressLookupTableObject* Find(const void* real) const;
    // Inserts, or overwrites the wrapper of an existing entry.
    void Register(const void* real, AddressLookupTableObject* wrapper);
    // Removes the entry holding this wrapper; nothing while unloading.
    void Unregister(AddressLookupTableObject* wrapper);
    // Library unload: deletes every wrapper still registered.
    void Teardown();
    bool IsUnloading() const { return unloading_; }
    size_t Size() const { return map_.size(); }

    // The rule of every pass-through method returning an interface: a failed
    // call keeps its code, a null result stays null, a known real pointer
    // gives its wrapper (no reference added), anything else a new wrapper.
    template <class Wrapper, class Real>
    HRESULT WrapOrReuse(HRESULT hr, Real** inOut)
    {
        if (FAILED(hr) || !inOut)
            return hr;
        if (!*inOut)
            return hr;
        if (AddressLookupTableObject* found = Find(*inOut)) {
            *inOut = dynamic_cast<Wrapper*>(found);
            return hr;
        }
        Wrapper* wrapper = new (std::nothrow) Wrapper(*inOut);
        if (!wrapper)
            return E_OUTOFMEMORY;
        Register(*inOut, wrapper);
        *inOut = wrapper;
        return hr;
    }

private:
    GlobalWrapperTable() = default;
    std::unordered_map<const void*, AddressLookupTableObject*> map_;
    bool unloading_ = false;
};

// One per DirectDraw family, owned jointly by the family's members.
class WrapperLookupTable : public std::enable_shared_from_this<WrapperLookupTable> {
public:
    static std::shared_ptr<WrapperLookupTable> Create();
    ~WrapperLookupTable();

    void Register(REFIID iid, AddressLookupTableObject* object);
    void Unregister(REFIID iid);
    AddressLookupTableObject* Find(REFIID iid) const;
    size_t Size() const { return map_.size(); }

    // The registered object (no reference added), or a new T with count 1
    // whose constructor registers it.
    template <class T>
    T* GetOrCreate(REFIID iid)
    {
        if (AddressLookupTableObject* found = Find(iid))
            return dynamic_cast<T*>(found);
        return new (std::nothrow) T(nullptr, shared_from_this());
    }

    // A family member for QueryInterface: with a reference added when it
    // already existed, at its initial count when it had to be made.
    template <class Member, class Interface>
    HRESULT HandOut(REFIID iid, void** out)
    {
        const bool existed = Find(iid) != nullptr;
        Member* member = GetOrCreate<Member>(iid);
        if (!member) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        if (existed)
            member->AddRef();
        *out = static_cast<Interface*>(member);
        return S_OK;
    }

    // Registry form of an identifier, "{XXXXXXXX-XXXX-...}", the key text.
    static std::wstring KeyOf(REFIID iid);

private:
    WrapperLookupTable() = default;
    bool destroying_ = false;
    std::unordered_map<std::wstring, AddressLookupTableObject*> map_;
};
