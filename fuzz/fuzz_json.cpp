// The JSON reader on any bytes, as a cloud service's reply reaches it: read into a document, each
// member found again by its name, written, and what was written read and written again. Nothing
// may fault, overflow or leak; a document the reader took writes to text that it takes again and
// writes the same way.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzinput.h"
#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/ljsonvaluewriter.h"

namespace {

// Every member of value and of what it holds is found again by its own name.
void FindEveryMember(const LJSONValue& value)
{
    for (LCJSONValueNamed* m = value.GetFirstMember(); m; m = LJSONValue::GetNextMember(m)) {
        LCJSONValueNamed* found = value.FindMember(m->GetName());
        if (!found)
            abort();
        FindEveryMember(*m);
    }
    for (int i = 0; i < value.GetChildCount(); i++)
        FindEveryMember(value.GetChild(i));
}

// True when every number in value is finite. The reader takes what strtod takes ("inf", "nan",
// 1e999), while the writers refuse what is not finite, as the program's own mistake.
bool AllFinite(const LJSONValue& value)
{
    if (value.type == JSON_TYPE_NUMBER && !std::isfinite(value.Value.dValue))
        return false;
    for (LCJSONValueNamed* m = value.GetFirstMember(); m; m = LJSONValue::GetNextMember(m))
        if (!AllFinite(*m))
            return false;
    for (int i = 0; i < value.GetChildCount(); i++)
        if (!AllFinite(value.GetChild(i)))
            return false;
    return true;
}

// False when text is refused, or holds a number the writers refuse. Once written, a member the
// reader made is renamed with a long name, which keeps to its room.
bool ReadAndWrite(const char* text, LStringLong& written)
{
    LProcessInterfaceVoid job;
    LCJSONValueNamed root;
    LJSONValueReaderTemplate<char> reader;
    if (reader.Read(job, root, text) != LPROCESS_COMPLETE)
        return false;
    FindEveryMember(root);
    if (!AllFinite(root))
        return false;
    if (root.Write(job, written) != LPROCESS_COMPLETE)
        abort();
    if (LCJSONValueNamed* first = root.GetFirstMember()) {
        std::string name(LSTR + 10, 'n');
        first->SetName(name.c_str());
        FindEveryMember(root);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A text the reader refuses is a plain line; an error line is the program's fault.
    FuzzTraceErrorsOnly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    std::string text((const char*)data, size);
    LStringLong first;
    if (!ReadAndWrite(text.c_str(), first))
        return 0;
    LStringLong second;
    if (!ReadAndWrite(first.c_str(), second))
        abort();
    if (std::string(first.c_str(), first.GetLength()) != std::string(second.c_str(), second.GetLength()))
        abort();
    return 0;
}
