/*
 * Reads JSON text into a tree of blocks, pairs and arrays by recursive descent. The parsing
 * methods share one parser position and move it forward: a block reads pairs, and a pair may read
 * a block or an array, which reads blocks in turn. nDepth counts the open levels across these
 * calls and bounds the recursion. Malformed text is not reported to the caller; it is traced, and
 * what was read so far stays in the tree.
 */
#include "kitbase/gen/ljsonreader.h"

#include "kitbase/gen/ldebug.h"

namespace {

bool IsBlank(char c)
{
    // The terminating zero is left out, so that SkipBlanks stops at the end of the text.
    return (unsigned char)c >= 1 && (unsigned char)c <= 32;
}

void SkipBlanks(LStringParserTemplate<char>& parser)
{
    while (IsBlank(*parser.sz))
        parser.sz++;
}

// Moves just past the first c at or after the position; false (at the end) when there is none.
bool SkipPast(LStringParserTemplate<char>& parser, char c)
{
    while (*parser.sz && *parser.sz != c)
        parser.sz++;
    if (!*parser.sz)
        return false;
    parser.sz++;
    return true;
}

// Copies [from, to) into out (LSTR bytes), cut at LSTR - 1.
void CopyCut(char* out, const char* from, const char* to)
{
    size_t n = (size_t)(to - from);
    if (n > LSTR - 1)
        n = LSTR - 1;
    memcpy(out, from, n);
    out[n] = 0;
}

int Code(char c)
{
    // Through unsigned char, so that bytes from 128 up are traced as positive numbers where char
    // is signed.
    return (int)(unsigned char)c;
}

} // namespace

// A pair owns its nested array and block, so deleting a pair frees the whole tree below it.
LJSONreader::JSONPair::~JSONPair()
{
    delete pArray;
    delete pBlock;
}

// Each true must be matched by one nDepth-- in the caller. On false nothing was counted, and the
// position is at the end of the text, so the callers up the chain find no more input and finish.
bool LJSONreader::EnterLevel(LStringParserTemplate<char>& parser)
{
    if (nDepth < LJSONREADER_MAX_DEPTH) {
        nDepth++;
        return true;
    }
    LTRACEPF("nesting deeper than %d levels; the rest of the text is skipped", LJSONREADER_MAX_DEPTH);
    parser.sz += strlen(parser.sz);
    return false;
}

void LJSONreader::ParseJSONblock(LStringParserTemplate<char>& parser, JSONBlock& block)
{
    LTRACEPF("%s", "");
    if (!SkipPast(parser, '{'))
        return;
    if (!EnterLevel(parser))
        return;
    LListAddIterator<JSONPair> add(block.listPairs);
    char x;
    for (;;) {
        SkipBlanks(parser);
        x = *parser.sz;
        // The position stays on the quote, because ParseJSONpair looks for the opening quote
        // itself.
        if (x == '"') {
            JSONPair* pair = new JSONPair;
            ParseJSONpair(parser, *pair);
            add.Add(pair);
        } else if (x == ',') {
            // Commas are just stepped over, so a doubled or trailing comma does no harm.
            parser.sz++;
        } else {
            break;
        }
    }
    // Runs whether or not the closing brace was found, so the count stays balanced.
    nDepth--;
    if (x == '}')
        parser.sz++;
    else
        LTRACEPF("%s %d", "unexpected character ", Code(x));
}

void LJSONreader::ParseJSONpair(LStringParserTemplate<char>& parser, JSONPair& pair)
{
    LTRACEPF("%s", "");
    if (!SkipPast(parser, '"') || !*parser.sz)
        return;
    const char* start = parser.sz;
    while (*parser.sz && *parser.sz != '"')
        parser.sz++;
    // The name is held here and copied into the pair only once a value has been found; a pair cut
    // off before that gets no name.
    char name[LSTR];
    CopyCut(name, start, parser.sz);
    if (*parser.sz)
        parser.sz++;
    if (!name[0])
        return;

    SkipBlanks(parser);
    if (!*parser.sz) {
        LTRACEPF("%s", "unexpected end");
        return;
    }
    if (*parser.sz == ':')
        parser.sz++;
    else
        LTRACEPF("%s %d", "expecting ':' but found ", Code(*parser.sz));

    SkipBlanks(parser);
    char x = *parser.sz;
    if (x == '"') {
        start = ++parser.sz;
        while (*parser.sz && !(*parser.sz == '"' && parser.sz[-1] != '\\'))
            parser.sz++;
        // Escapes are copied as written, not decoded: a\"b keeps its backslash.
        CopyCut(pair.szValue, start, parser.sz);
        if (*parser.sz)
            parser.sz++;
        tstrlcpy(pair.szName, name, LSTR);
        return;
    }
    if (x == '[') {
        // Looks ahead without moving the position, since ParseJSONarray has to find the '['
        // itself.
        const char* inner = parser.sz + 1;
        while (IsBlank(*inner))
            inner++;
        if (*inner != '[') {
            JSONArray* array = new JSONArray;
            ParseJSONarray(parser, *array);
            tstrlcpy(pair.szName, name, LSTR);
            pair.pArray = array;
            return;
        }
        // An array of arrays is kept as its raw text, brackets counted.
        int level = 1;
        // level starts at 1 for the outer bracket, already passed. For [[1,2],[3]] it goes 2, 1,
        // 2, 1, 0, and the value kept is [1,2],[3] without the outer pair.
        const char* p = inner;
        while (*p) {
            if (*p == '[')
                level++;
            else if (*p == ']' && --level == 0)
                break;
            p++;
        }
        CopyCut(pair.szValue, inner, p);
        // Steps over the outer ']' but never past the terminating zero.
        parser.sz = *p ? p + 1 : p;
        tstrlcpy(pair.szName, name, LSTR);
        return;
    }
    if (x == '{') {
        JSONBlock* block = new JSONBlock;
        ParseJSONblock(parser, *block);
        tstrlcpy(pair.szName, name, LSTR);
        pair.pBlock = block;
        return;
    }
    start = parser.sz;
    // A bare value such as 12 or true is kept as text. The ',' or '}' that ends it is left for
    // ParseJSONblock.
    while (*parser.sz && *parser.sz != ' ' && *parser.sz != '\t' && *parser.sz != ',' && *parser.sz != '}')
        parser.sz++;
    // Nothing stands between the colon and the delimiter, as in "a":, and the pair stays without a
    // name.
    if (parser.sz == start) {
        LDebug::Log("LJSONreader::ParseJSONpair  Skipping pair with no value - szcParam is: ", name, false);
        return;
    }
    CopyCut(pair.szValue, start, parser.sz);
    tstrlcpy(pair.szName, name, LSTR);
}

void LJSONreader::ParseJSONarray(LStringParserTemplate<char>& parser, JSONArray& array)
{
    LTRACEPF("%s", "");
    if (!SkipPast(parser, '['))
        return;
    if (!EnterLevel(parser))
        return;
    // Objects and quoted entries go to separate lists, so their order relative to each other is
    // not kept.
    LListAddIterator<JSONBlock> addBlock(array.listBlocks);
    LListAddIterator<JSONPair> addString(array.listStrings);
    for (;;) {
        SkipBlanks(parser);
        char x = *parser.sz;
        if (x == '"') {
            JSONPair* pair = new JSONPair;
            ParseJSONpair(parser, *pair);
            addString.Add(pair);
        } else if (x == ',') {
            parser.sz++;
        } else if (x == ']') {
            parser.sz++;
            break;
        } else if (x == '{') {
            JSONBlock* block = new JSONBlock;
            ParseJSONblock(parser, *block);
            addBlock.Add(block);
        } else {
            LTRACEPF("%s %d", "unexpected character ", Code(x));
            break;
        }
    }
    // Both ways out of the loop pass here, which undoes the count of EnterLevel.
    nDepth--;
}
