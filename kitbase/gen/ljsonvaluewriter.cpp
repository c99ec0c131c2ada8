/*
 * Turns a tree of JSON values into text by walking it depth first. Both Write overloads put a
 * TreeWriter over the caller's string and hand the root to Entry, which writes simple values
 * itself and passes arrays and objects to Container; Container calls Entry again for its children.
 * LPROCESS_FAILED at any depth ends the walk at once and travels up to Write, and nothing here
 * takes back the text written before it.
 */
#include "kitbase/gen/ljsonvaluewriter.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/ltextencoders.h"
#include "ljsonnumber.h"

namespace {

template <class T>
class TreeWriter {
public:
    explicit TreeWriter(LStringLongTemplate<T>& text) : out(text) {}

    // name is null for an entry written without one.
    lprresult_t Entry(const LJSONValueTemplate<T>& value, const T* name)
    {
        // Tested before the name goes out, so an invalid value adds nothing itself, though
        // Container may already have written the comma in front of it.
        if (value.type == JSON_TYPE_INVALID) {
            LDEBUGPF("Invalid type.");
            return LPROCESS_FAILED;
        }
        // An empty name is still a name and gives "": here, while null writes neither quotes nor
        // colon.
        if (name)
            tplwprintf(out, "\"%J\":", name);
        switch (value.type) {
        case JSON_TYPE_NULL:
            out.AddCharacters("null", 4);
            return LPROCESS_COMPLETE;
        case JSON_TYPE_NUMBER: {
            char number[LJSON_NUMBER_MAXCHARS];
            if (!LJSONTreeNumberText(value.Value.dValue, number)) {
                LDEBUGPF("Invalid number.");
                return LPROCESS_FAILED;
            }
            out.Add(number);
            return LPROCESS_COMPLETE;
        }
        case JSON_TYPE_STRING:
            out.AddChar('"');
            LJSONEscapeStringToWriter(out, value.sString.c_str(), value.sString.GetLength());
            out.AddChar('"');
            return LPROCESS_COMPLETE;
        case JSON_TYPE_BOOL:
            if (value.Value.bValue)
                out.AddCharacters("true", 4);
            else
                out.AddCharacters("false", 5);
            return LPROCESS_COMPLETE;
        case JSON_TYPE_ARRAY:
        case JSON_TYPE_OBJECT:
            return Container(value);
        default:
            LDEBUGPF("Invalid type");
            return LPROCESS_FAILED;
        }
    }

private:
    lprresult_t Container(const LJSONValueTemplate<T>& value)
    {
        bool object = value.type == JSON_TYPE_OBJECT;
        out.AddChar(object ? '{' : '[');
        bool comma = false;
        // Unnamed children first (in an object as "":value), then the named members.
        int n = value.GetChildCount();
        // The comma flag is shared by both loops: an object with an unnamed 1 and a member a
        // holding true comes out as {"":1,"a":true}.
        for (int i = 0; i < n; i++) {
            if (comma)
                out.AddChar(',');
            comma = true;
            lprresult_t r = Entry(value.vectorChildren.p[i], object ? "" : nullptr);
            if (r != LPROCESS_COMPLETE)
                return r;
        }
        for (const LJSONValueNamedTemplate<T>* m = value.GetFirstMember(); m; m = value.GetNextMember(m)) {
            if (comma)
                out.AddChar(',');
            comma = true;
            lprresult_t r = Entry(*m, m->szName);
            if (r != LPROCESS_COMPLETE)
                return r;
        }
        // Reached only when each child succeeded; a failure returns earlier and leaves the bracket
        // open.
        out.AddChar(object ? '}' : ']');
        return LPROCESS_COMPLETE;
    }

    LStringLongTemplateAppender<T> out;
};

} // namespace

template <class T>
lprresult_t LJSONValueWriterTemplate<T>::Write(LProcessInterface&, const LJSONValueTemplate<T>& value,
                                               LStringLongTemplate<T>& text)
{
    TreeWriter<T> writer(text);
    return writer.Entry(value, nullptr);
}

template <class T>
lprresult_t LJSONValueWriterTemplate<T>::Write(LProcessInterface&, const LJSONValueNamedTemplate<T>& value,
                                               LStringLongTemplate<T>& text)
{
    TreeWriter<T> writer(text);
    // An empty szName counts as no name, so such a root is written as a bare value.
    return writer.Entry(value, value.szName[0] ? value.szName : nullptr);
}

template class LJSONValueWriterTemplate<char>;
