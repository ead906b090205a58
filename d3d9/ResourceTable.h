// The device context's table of recreatable Direct3D 9 objects: each is kept
// under a resource id beside the factory that can make it again, so a device
// reset can release and recreate the default-pool ones in place.
#pragma once

#include "d3d9/IResource9Factory.h"
#include "framework/ComPtr.h"

#include <cstdint>
#include <map>
#include <string>

class ResourceTable {
public:
    struct Record {
        Record() = default;
        ~Record() { delete factory; }
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;

        int32_t id = 0;
        IResource9Factory* factory = nullptr; // owned: deleted with the record
        ComPtr<IUnknown> object;              // the creation reference
    };

    ResourceTable() = default;
    // Frees the records without releasing their objects: by then the device
    // they belong to has been released.
    ~ResourceTable();
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // Takes the factory and the object's creation reference; 0 (and the
    // factory deleted) for a null object. Ids count up and are never reused.
    int32_t Register(IResource9Factory* factory, IUnknown* object);
    // Drops the table's reference and the record; the count of references
    // others still hold is returned (the object is theirs from now on).
    int32_t Release(int32_t id);
    const Record* Find(int32_t id) const;
    IUnknown* Peek(int32_t id) const; // no reference added
    // The object with a reference added (null when none), and its type name.
    ComPtr<IUnknown> Get(int32_t id, std::string* typeName) const;

    // Before a reset: default-pool objects go, the others are told.
    void ReleaseForReset();
    // After a reset: default-pool objects are made again, the others told.
    void RecreateAfterReset(PluginSDK::ID3D9Context* context);

private:
    std::map<int32_t, Record> records_;
    int32_t lastId_ = 0;
};
