/*
 * Keeps text values by name in one tree that the methods share. Query text such as "a=1&b=2" is
 * decoded into it pair by pair, and saving walks the tree from its first node on, so pairs come
 * out in the tree's order and not in the order they were added.
 */
#include "kitbase/gen/lhashtable.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/ltextencoders.h"

namespace {

constexpr size_t kQueryReserve = 8192;

} // namespace

void LHashTable::SetString(const char* szParm, const char* szData)
{
    LASSERTFUNC(szParm != nullptr);
    LASSERTFUNC(szData != nullptr);
    if (!szParm || !szData)
        return;
    // A name already present keeps its node and its string object; only the text is replaced.
    if (auto* node = rbtree.Find(szParm))
        *node->value = szData;
    else
        rbtree.Add(LStringLongKey(szParm), new LStringLongTemplate<char>(szData));
}

const char* LHashTable::GetParm(const char* szParm, const char* def) const
{
    // A null name gives def, like an unknown one.
    auto* node = szParm ? rbtree.Find(szParm) : nullptr;
    return node ? node->value->c_str() : def;
}

bool LHashTable::TestFieldExists(const char* szParm) const
{
    return szParm && rbtree.Find(szParm) != nullptr;
}

void LHashTable::LoadHTTPStringUTF8(const char* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return;
    LStringLongTemplate<char> name(kQueryReserve);
    LStringLongTemplate<char> value(kQueryReserve);
    const char* p = text;
    while (*p) {
        const char* start = p;
        {
            // The name may end at '&' too: "a&b=1" gives a an empty value.
            LStringLongTemplateWriter<char> writer(name);
            p += LURIDecodeToWriterDirect(writer, p, "=&");
        }
        if (*p == '=')
            p++;
        {
            LStringLongTemplateWriter<char> writer(value);
            // Only '&' ends a value, so "a=b=c" gives a the value "b=c".
            p += LURIDecodeToWriterDirect(writer, p, '&');
        }
        if (*p == '&')
            p++;
        if (!name.IsEmpty())
            rbtree.Add(name, new LStringLongTemplate<char>(value));
        // A round that moved nothing forward would repeat for ever.
        if (p == start)
            break;
    }
}

void LHashTable::SaveString(LStringLongTemplate<char>& out) const
{
    bool first = true;
    for (auto* node = rbtree.GetFirst(); node; node = rbtree.GetNext(node)) {
        if (!first)
            out.Append("&");
        first = false;
        out.Append(node->key);
        out.Append("=");
        out.Append(*node->value);
    }
}
