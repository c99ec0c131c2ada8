/*
 * Answers whether one type identifier is a kind of another, by walking a small table from each
 * type to its parents. Identifiers are compared without regard to case, and a type missing from
 * the table still conforms to itself.
 */
#include "platform/corefoundation/uti.h"

#include <strings.h>

namespace cf {

const char kUTTypeData[] = "public.data";
const char kUTTypeText[] = "public.text";
const char kUTTypePlainText[] = "public.plain-text";
const char kUTTypeUTF8PlainText[] = "public.utf8-plain-text";
const char kUTTypeUTF16PlainText[] = "public.utf16-plain-text";
const char kUTTypeURL[] = "public.url";
const char kUTTypeFileURL[] = "public.file-url";
const char kUTTypeHTML[] = "public.html";
const char kUTTypeImage[] = "public.image";
const char kUTTypePNG[] = "public.png";
const char kUTTypeJPEG[] = "public.jpeg";
const char kUTTypeTIFF[] = "public.tiff";
const char kUTTypeTraditionalMacPlainText[] = "com.apple.traditional-mac-plain-text";

namespace {

struct Parent {
    const char* type;
    const char* parent;
};

// Each type's direct parents.
const Parent kParents[] = {
    {kUTTypeText, kUTTypeData},
    {kUTTypePlainText, kUTTypeText},
    {kUTTypeUTF8PlainText, kUTTypePlainText},
    {kUTTypeUTF16PlainText, kUTTypePlainText},
    {"public.utf16-external-plain-text", kUTTypePlainText},
    {kUTTypeTraditionalMacPlainText, kUTTypePlainText},
    {kUTTypeHTML, kUTTypeText},
    {kUTTypeURL, kUTTypeData},
    {kUTTypeFileURL, kUTTypeURL},
    {kUTTypeImage, kUTTypeData},
    {kUTTypePNG, kUTTypeImage},
    {kUTTypeJPEG, kUTTypeImage},
    {kUTTypeTIFF, kUTTypeImage},
};

// Equality is tested first, then each parent in turn: public.png reaches public.data through
// public.image, at depth 2.
bool Conforms(const char* type, const char* conformsTo, int depth)
{
    if (strcasecmp(type, conformsTo) == 0)
        return true;
    // Bounds the recursion should the table ever hold a loop. The longest chain now, from
    // public.utf8-plain-text to public.data, takes three steps.
    if (depth > 8)
        return false;
    for (const Parent& p : kParents)
        if (strcasecmp(p.type, type) == 0 && Conforms(p.parent, conformsTo, depth + 1))
            return true;
    return false;
}

} // namespace

// A null on either side conforms to nothing.
bool UTTypeConformsTo(const char* type, const char* conformsTo)
{
    return type && conformsTo && Conforms(type, conformsTo, 0);
}

} // namespace cf
