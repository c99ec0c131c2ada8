#pragma once
// Foundation dictionaries: immutable maps from strings to strings.

#include <utility>
#include <vector>

#include "platform/corefoundation/string.h"

namespace cf {

class Dictionary final : public Object {
public:
    ~Dictionary() override;
    std::vector<std::pair<StringRef, StringRef>> pairs;
};
typedef const Dictionary* DictionaryRef;

// Keys and values are retained; a later pair with an equal key replaces an earlier one.
DictionaryRef DictionaryCreate(const std::vector<std::pair<StringRef, StringRef>>& pairs);
// The value under a key equal (by text) to key, lent; null when none.
StringRef DictionaryGetValue(DictionaryRef dictionary, StringRef key);

} // namespace cf
