/*
 * Keeps track of the running drag session and hands the dragged bytes to the pasteboard when a
 * type is asked for.
 */
#include "kitbase/mac/ldragsource.h"

#include "kitbase/gen/ldebug.h"

void LDragSource::EvDraggingEnded(appkit::DraggingSession* ended)
{
    // A late end from another session must not clear the current one.
    if (session && ended != session) {
        LDEBUGPF("Different drag session");
        return;
    }
    session = nullptr;
}

// Null data gives an empty data object, whatever dataSize says. The destructor releases it.
LDragSourceDataProvider::LDragSourceDataProvider(const void* data, size_t dataSize)
    : dragData(cf::DataCreate(static_cast<const unsigned char*>(data), data ? dataSize : 0))
{
}

LDragSourceDataProvider::~LDragSourceDataProvider()
{
    cf::Release(dragData);
}

void LDragSourceDataProvider::ProvideDataForType(appkit::PasteboardRef pasteboard, appkit::PasteboardItemID item,
                                                 const char* type)
{
    appkit::PasteboardPutItemFlavor(pasteboard, item, type, dragData, 0);
}
