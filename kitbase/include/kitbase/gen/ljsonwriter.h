#pragma once
// Builds JSON text item by item straight into a string, without a tree (request bodies). Each
// item is preceded by ',' when one has been written at the same level; a name, when given,
// comes first as "name": with JSON escapes. The text stays terminated after every step.

#include <cstdint>

#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"

template <class T>
class LJSONWriterTemplate {
public:
    // Appends to target, which must outlive the writer and not be changed by anything else
    // while it lives.
    explicit LJSONWriterTemplate(LStringLongTemplate<T>& target);
    LJSONWriterTemplate(const LJSONWriterTemplate&) = delete;
    LJSONWriterTemplate& operator=(const LJSONWriterTemplate&) = delete;

    // name may be null for an array element.
    void AddBool(const T* name, bool value);
    // Six decimals with the trailing zeros removed (200.05, 2); infinity and NaN have no JSON
    // form: they are traced and nothing is written.
    void AddDouble(const T* name, double value);
    void AddInt(const T* name, int64_t value);
    void AddUInt(const T* name, uint64_t value);
    void AddNull(const T* name);
    void AddString(const T* name, const T* text);
    void StartObject(const T* name);
    void EndObject();
    void StartArray(const T* name);
    void EndArray();

    LStringLongTemplate<T>& stringTarget;
    LStringLongTemplateAppender<T> writer;
    // An item has been written at the current level.
    bool bComma = false;

private:
    // The comma and the name before an item, and the end of one.
    void Prefix(const T* name);
    void ItemDone();
    void Open(const T* name, T c);
    void Close(T c);
};

typedef LJSONWriterTemplate<char> LJSONWriter;

extern template class LJSONWriterTemplate<char>;
