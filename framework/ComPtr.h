// Owns one reference to a COM object (Direct3D 9, D3DX, DirectInput,
// DirectShow, or any type with AddRef and Release). Every internal reference
// the module keeps is held by one of these, so no path forgets a Release.
#pragma once

#include <cstddef>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own: the caller keeps the one it has.
    explicit ComPtr(T* object) : object_(object)
    {
        if (object_)
            object_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Takes over a reference the caller owns (a creation call's result).
    static ComPtr Adopt(T* object)
    {
        ComPtr result;
        result.object_ = object;
        return result;
    }

    // Releases the held reference, if any.
    void Reset()
    {
        T* object = object_;
        object_ = nullptr;
        if (object)
            object->Release();
    }

    // Reset that also says how many references the object reports after
    // this one went (0 when nothing was held): for an owner that keeps an
    // object only while others still use it.
    unsigned long ResetWithCount()
    {
        T* object = object_;
        object_ = nullptr;
        return object ? static_cast<unsigned long>(object->Release()) : 0;
    }

    // For out-parameters that hand over a reference: the held one is released
    // first, and whatever the call stores is owned afterwards.
    T** Receive()
    {
        Reset();
        return &object_;
    }
    // The same for calls that take a void** (QueryInterface, CoCreateInstance).
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    // Gives the reference up to the caller, who must release it.
    T* Detach()
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    // Hands a new reference to an out-parameter; null stays null.
    void CopyTo(T** out) const
    {
        if (!out)
            return;
        *out = object_;
        if (object_)
            object_->AddRef();
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const T* other) const { return object_ == other; }
    bool operator!=(const T* other) const { return object_ != other; }

private:
    T* object_ = nullptr;
};
