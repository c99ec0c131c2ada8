/*
 * Builds a list of string pairs in first-seen order, holding a reference on each key and value,
 * and looks keys up by comparing their text one by one.
 */
#include "platform/corefoundation/dictionary.h"

namespace cf {

Dictionary::~Dictionary()
{
    for (auto& [key, value] : pairs) {
        Release(key);
        Release(value);
    }
}

DictionaryRef DictionaryCreate(const std::vector<std::pair<StringRef, StringRef>>& pairs)
{
    auto* dictionary = new Dictionary;
    for (const auto& [key, value] : pairs) {
        if (!key || !value)
            continue;
        // Taken before the old value is released: both may be the same object, held by nothing
        // else.
        Retain(value);
        bool replaced = false;
        for (auto& kept : dictionary->pairs)
            if (kept.first->units == key->units) {
                Release(kept.second);
                kept.second = value;
                replaced = true;
            }
        if (!replaced) {
            Retain(key);
            dictionary->pairs.emplace_back(key, value);
        }
    }
    return dictionary;
}

// The result is not retained for the caller.
StringRef DictionaryGetValue(DictionaryRef dictionary, StringRef key)
{
    if (!dictionary || !key)
        return nullptr;
    for (const auto& [k, value] : dictionary->pairs)
        if (k->units == key->units)
            return value;
    return nullptr;
}

} // namespace cf
