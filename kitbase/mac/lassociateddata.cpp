/*
 * Attaches a number or a shared object to a view under a key by wrapping it in an LAssociatedData
 * holder. Setters and getters refuse a null view, and the getters go through Holder to fetch what
 * was stored.
 */
#include "kitbase/mac/lassociateddata.h"

#include "kitbase/gen/ldebug.h"

const char kAssociatedDataKey[] = "";

namespace {

// The cast is not checked, so a key used here must not be used to attach any other type to the
// same view. The callers test the view for null beforehand.
std::shared_ptr<LAssociatedData> Holder(const appkit::View* object, const void* key)
{
    return std::static_pointer_cast<LAssociatedData>(object->AssociatedObject(key));
}

} // namespace

void LAssociatedData::setData(uintptr_t data, appkit::View* object, const void* key)
{
    if (!object) {
        LTRACEPF("Invalid object");
        return;
    }
    object->SetAssociatedObject(key, std::make_shared<LAssociatedData>(data));
}

uintptr_t LAssociatedData::getDataForObject(const appkit::View* object, const void* key)
{
    if (!object) {
        LTRACEPF("Invalid object");
        return 0;
    }
    std::shared_ptr<LAssociatedData> holder = Holder(object, key);
    // A stored 0 and a missing holder give the same answer, so callers cannot tell them apart.
    return holder ? holder->data() : 0;
}

void LAssociatedData::setDataDirect(std::shared_ptr<void> data, appkit::View* object, const void* key)
{
    if (!object) {
        LTRACEPF("Invalid object");
        return;
    }
    // Null data removes the association instead of storing an empty holder.
    if (!data) {
        object->SetAssociatedObject(key, nullptr);
        return;
    }
    auto holder = std::make_shared<LAssociatedData>();
    holder->object = std::move(data);
    object->SetAssociatedObject(key, std::move(holder));
}

std::shared_ptr<void> LAssociatedData::getDataDirect(const appkit::View* object, const void* key)
{
    if (!object) {
        LTRACEPF("Invalid object");
        return nullptr;
    }
    std::shared_ptr<LAssociatedData> holder = Holder(object, key);
    // The caller receives a share of its own, so the object stays alive even if the view later
    // drops its holder.
    return holder ? holder->object : nullptr;
}
