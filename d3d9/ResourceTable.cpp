#include "d3d9/ResourceTable.h"

ResourceTable::~ResourceTable()
{
    for (auto& entry : records_)
        entry.second.object.Detach();
}

int32_t ResourceTable::Register(IResource9Factory* factory, IUnknown* object)
{
    if (!object) {
        delete factory;
        return 0;
    }
    const int32_t id = ++lastId_;
    Record& record = records_[id];
    record.id = id;
    record.factory = factory;
    record.object = ComPtr<IUnknown>::Adopt(object);
    return id;
}

int32_t ResourceTable::Release(int32_t id)
{
    auto it = records_.find(id);
    if (it == records_.end())
        return 0;
    // The record leaves the table whatever the count: an object still held
    // elsewhere lives on with its other holders alone and dies with the last
    // of them, and no reset or later lookup touches it again. A record whose
    // recreation failed holds no object.
    ComPtr<IUnknown> object = std::move(it->second.object);
    records_.erase(it);
    return static_cast<int32_t>(object.ResetWithCount());
}

const ResourceTable::Record* ResourceTable::Find(int32_t id) const
{
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : &it->second;
}

IUnknown* ResourceTable::Peek(int32_t id) const
{
    const Record* record = Find(id);
    return record ? record->object.Get() : nullptr;
}

ComPtr<IUnknown> ResourceTable::Get(int32_t id, std::string* typeName) const
{
    const Record* record = Find(id);
    if (!record || !record->object)
        return nullptr;
    if (typeName)
        *typeName = record->factory->GetTypeName();
    return record->object;
}

void ResourceTable::ReleaseForReset()
{
    // Ids stay as they are. A default-pool record is cleared at once, so a
    // failed reset followed by another attempt never releases twice.
    for (auto& entry : records_) {
        Record& r = entry.second;
        if (r.factory->IsDefaultPool())
            r.object = nullptr;
        else
            r.factory->OnLostDevice(r.object.Get());
    }
}

void ResourceTable::RecreateAfterReset(PluginSDK::ID3D9Context* context)
{
    for (auto& entry : records_) {
        Record& r = entry.second;
        if (r.factory->IsDefaultPool()) {
            if (!r.object)
                r.object = ComPtr<IUnknown>::Adopt(r.factory->Create(context));
        } else {
            r.factory->OnResetDevice(r.object.Get());
        }
    }
}
