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
    // A record whose recreation failed holds no object; dropping it ends it.
    if (IUnknown* object = it->second.object.Get()) {
        const auto others = ComPtr<IUnknown>(object).ResetWithCount() - 1;
        if (others != 0) {
            // Still referenced elsewhere: the caller learns how often, and
            // the record keeps its reference, so that it never points at an
            // object its other holders have since released (a reset or a
            // later Get would touch freed memory). The caller releases again
            // once the others are done.
            return static_cast<int32_t>(others);
        }
    }
    records_.erase(it);
    return 0;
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
