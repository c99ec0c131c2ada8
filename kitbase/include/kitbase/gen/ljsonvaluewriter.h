#pragma once
// Writes a value tree as compact JSON text (no white space).

#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"

template <class T>
class LJSONValueWriterTemplate {
public:
    // Append the text of value (the named form with "name": first when the name is not
    // empty). LPROCESS_FAILED for a value of an invalid kind, or a number that is infinite or
    // not a number, anywhere in the tree; what was written before it stays appended.
    //
    // Entries ordinary JSON does not have are written so that they read back the same: an
    // object's unnamed children as "":value before its members, an array's named members as
    // "name":value after its elements.
    lprresult_t Write(LProcessInterface& job, const LJSONValueTemplate<T>& value, LStringLongTemplate<T>& text);
    lprresult_t Write(LProcessInterface& job, const LJSONValueNamedTemplate<T>& value, LStringLongTemplate<T>& text);
};

typedef LJSONValueWriterTemplate<char> LJSONValueWriter;

extern template class LJSONValueWriterTemplate<char>;
