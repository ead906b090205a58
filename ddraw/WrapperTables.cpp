/*
 * Keeps two registries of raw object pointers, one keyed by real interface pointer for the whole
 * library and one keyed by interface identifier for each family. Lookups add no reference and give
 * null when nothing is registered. Each table deletes what is still registered when it is torn
 * down, and raises a flag first so that an Unregister arriving during the deletions returns at
 * once.
 */
#include "ddraw/WrapperTables.h"

#include <objbase.h>

#include <vector>

GlobalWrapperTable& GlobalWrapperTable::Instance()
{
    // Never destroyed: a wrapper that goes late in an unload, after the
    // teardown, still finds the table and its unloading flag.
    alignas(GlobalWrapperTable) static unsigned char storage[sizeof(GlobalWrapperTable)];
    static GlobalWrapperTable* table = new (storage) GlobalWrapperTable;
    return *table;
}

AddressLookupTableObject* GlobalWrapperTable::Find(const void* real) const
{
    auto it = map_.find(real);
    return it == map_.end() ? nullptr : it->second;
}

void GlobalWrapperTable::Register(const void* real, AddressLookupTableObject* wrapper)
{
    map_[real] = wrapper;
}

// The map is keyed by the real pointer, so finding a wrapper means walking the values; the walk
// ends at the first match, since erasing invalidates the iterator.
void GlobalWrapperTable::Unregister(AddressLookupTableObject* wrapper)
{
    if (unloading_)
        return;
    for (auto it = map_.begin(); it != map_.end(); ++it) {
        if (it->second == wrapper) {
            map_.erase(it);
            return;
        }
    }
}

void GlobalWrapperTable::Teardown()
{
    unloading_ = true;
    // Taken out whole, so the map's own memory goes with it.
    std::unordered_map<const void*, AddressLookupTableObject*> held;
    held.swap(map_);
    for (auto& entry : held)
        delete entry.second;
}

std::shared_ptr<WrapperLookupTable> WrapperLookupTable::Create()
{
    return std::shared_ptr<WrapperLookupTable>(new (std::nothrow) WrapperLookupTable());
}

WrapperLookupTable::~WrapperLookupTable()
{
    // Set before the deletes so that objects unregistering themselves change nothing here.
    destroying_ = true;
    std::vector<AddressLookupTableObject*> left;
    for (auto& entry : map_)
        left.push_back(entry.second);
    // Emptied before the deletes, so a Find made by a destructor gives null instead of a
    // half-destroyed object.
    map_.clear();
    for (AddressLookupTableObject* object : left)
        delete object;
}

std::wstring WrapperLookupTable::KeyOf(REFIID iid)
{
    // The text form takes 38 characters and a terminator, 39 in all, so 40 is enough.
    wchar_t text[40] = {};
    if (StringFromGUID2(iid, text, 40) <= 0)
        return std::wstring();
    return text;
}

void WrapperLookupTable::Register(REFIID iid, AddressLookupTableObject* object)
{
    map_[KeyOf(iid)] = object;
}

void WrapperLookupTable::Unregister(REFIID iid)
{
    if (destroying_)
        return;
    map_.erase(KeyOf(iid));
}

AddressLookupTableObject* WrapperLookupTable::Find(REFIID iid) const
{
    auto it = map_.find(KeyOf(iid));
    return it == map_.end() ? nullptr : it->second;
}
