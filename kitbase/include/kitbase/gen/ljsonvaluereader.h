#pragma once
// Reads UTF-8 JSON text into a value tree. The reader is forgiving where replies from servers
// are sloppy: the end of the text closes every open container, either bracket closes either
// container, bytes after a string value up to the next delimiter are ignored, a repeated key
// updates the first member of that name. Real errors end the read with one user-visible text
// that gives the line and column: "Error near(line:column): text". Containers nested deeper than
// LJSON_MAX_DEPTH end the read the same way, so no text can exhaust the stack.

#include "kitbase/gen/lblockpool.h"
#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringparser.h"

#define LJSON_MAX_DEPTH 512

template <class T>
class LJSONValueReaderTemplate : public LStringParserTemplate<T> {
public:
    LJSONValueReaderTemplate() : LStringParserTemplate<T>("") { szError[0] = 0; }
    LJSONValueReaderTemplate(const LJSONValueReaderTemplate&) = delete;
    LJSONValueReaderTemplate& operator=(const LJSONValueReaderTemplate&) = delete;

    // Parses text into root, which the caller passes cleared. LPROCESS_COMPLETE with root
    // holding the one top-level value (an object, an array, a string or a scalar) and an empty
    // name, or LPROCESS_FAILED; the job then has the error text (not for a bare "name": value
    // without braces, which is only traced). Anything but white space after that value is an
    // error. A \u0000 in a string is kept as a NUL byte (the string's length counts it); a
    // member name, which is NUL-terminated, holding one is an error.
    lprresult_t Read(LProcessInterface& job, LJSONValueNamedTemplate<T>& root, const T* text);
    // Reads entries into container up to its closing bracket or the end of the text.
    lprresult_t ReadRecursive(LProcessInterface& job, LJSONValueTemplate<T>& container, bool bReadingArray);
    lprresult_t ReadRecursive(LProcessInterface& job, LJSONValueNamedTemplate<T>& container, bool bReadingArray);
    // The quoted string at the parser's position into text, quotes included, escapes replaced;
    // the position moves past the closing quote.
    bool GetQuotedString(LStringParserTemplate<T>& _parser, LStringLongTemplate<T>& text);
    // Replaces the escapes in text; on failure text is left unchanged.
    bool UnescapeString(LStringLongTemplate<T>& text);
    // Drops the double quotes around text (a text of 0 or 1 bytes is left as it is).
    bool RemoveQuotes(LStringLongTemplate<T>& text);
    // One scalar token (a quoted string, true, false, null or a number) into value.
    bool ParseValue(const T* token, LJSONValueTemplate<T>& value);
    bool ParseValue(const T* token, LJSONValueNamedTemplate<T>& value);

    // The last error text; kept until the next error overwrites it.
    T szError[LSTR];

private:
    // The top-level value; LPROCESS_STOPPED for a bare "name": value.
    lprresult_t ReadRoot(LProcessInterface& job, LJSONValueNamedTemplate<T>& value);
    // The quoted string at the position, unescaped and without its quotes, into out: in a
    // buffer from the document's pool, or in out's own buffer (the pending key, reused).
    bool ReadString(LStringLongTemplate<T>& out, bool fromPool);
    // The unquoted token at the position into value; the position stops at the delimiter.
    bool ReadToken(LJSONValueTemplate<T>& value);
    // The names of a container's members as far as a quick test needs them: one bit per hash
    // of a name's length and first bytes. A key whose bit is clear names no member yet, and the
    // walk over the members is skipped.
    struct NameFilter {
        uint64_t bits[4] = {};
    };
    // Where a value goes: the pending key's member (found, or made from the node pool and linked
    // after tail, the container's last member; names holds the container's names), or a new
    // unnamed child.
    LJSONValueTemplate<T>* Target(LJSONValueTemplate<T>& container, bool keyPending, LJSONValueNamedTemplate<T>*& tail,
                                  NameFilter& names);
    void SetErrorText(const T* text);
    // Past the white space and one comma after a value.
    void SkipToComma();

    int nDepth = 0;
    // Whether the last string read had an escape: only an escape (\u0000) can put a NUL in it.
    bool bEscaped = false;
    // The pending key of the container being read (consumed before any nested read).
    LStringLongTemplate<T> sKey;
    // The document being read: its members in chunks of their own (lined up for the walks
    // over them), its string values and child arrays in others.
    LBlockPool nodePool;
    LBlockPool textPool;
};

typedef LJSONValueReaderTemplate<char> LJSONValueReader;

extern template class LJSONValueReaderTemplate<char>;
