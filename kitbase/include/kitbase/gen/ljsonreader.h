#pragma once
// A light JSON reader: parses one object into fixed-size records and looks values up by a path
// of member names joined by '/', where a name may carry an index in brackets that picks an
// object element of an array ("items[1]/name"). Values are the raw text between the quotes (no
// escape is decoded) or the unquoted text, at most LSTR - 1 bytes. Problems go to the trace
// only; parsing goes on or stops at that level. Nesting deeper than LJSONREADER_MAX_DEPTH is
// not parsed: the rest of the text is skipped.

#include <cstdlib>
#include <cstring>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lstringparser.h"
#include "kitbase/gen/ltypes.h"

#define LJSONREADER_MAX_DEPTH 512

class LJSONreader {
public:
    class JSONArray;
    class JSONBlock;

    // One name and its value: the value text, an array or a block (exactly one of them).
    class JSONPair : public LListable {
    public:
        JSONPair()
        {
            szName[0] = 0;
            szValue[0] = 0;
        }
        ~JSONPair();
        JSONPair(const JSONPair&) = delete;
        JSONPair& operator=(const JSONPair&) = delete;

        char szName[LSTR];
        char szValue[LSTR];
        JSONArray* pArray = nullptr;
        JSONBlock* pBlock = nullptr;
    };

    // One object: its pairs in text order.
    class JSONBlock : public LListable {
    public:
        LList<JSONPair> listPairs;
    };

    // One array: its object elements and its string elements, each in text order.
    class JSONArray {
    public:
        LList<JSONBlock> listBlocks;
        LList<JSONPair> listStrings;
    };

    // Parses the next object of the text into block.
    void ParseJSONblock(LStringParserTemplate<char>& parser, JSONBlock& block);
    // Parses one "name": value pair.
    void ParseJSONpair(LStringParserTemplate<char>& parser, JSONPair& pair);
    // Parses one array.
    void ParseJSONarray(LStringParserTemplate<char>& parser, JSONArray& array);

    // Writes the value text at path into writer; true when found. A pair that holds a block or
    // an array has no value text: finding it writes nothing and gives true.
    template <class W>
    bool GetItem(JSONBlock& block, const char* path, W& writer);
    // GetItem on the object element number index (from 0) of array; false when there is none.
    template <class W>
    bool GetItemArray(JSONArray& array, int index, const char* path, W& writer);

private:
    // Levels of blocks and arrays being parsed.
    int nDepth = 0;
    // False (and the parser moved to the end of the text) when one more level is too deep.
    bool EnterLevel(LStringParserTemplate<char>& parser);
};

template <class W>
bool LJSONreader::GetItem(JSONBlock& block, const char* path, W& writer)
{
    if (!path)
        return false;
    size_t n = strcspn(path, "/[");
    char component[LSTR];
    size_t kept = n < LSTR - 1 ? n : LSTR - 1;
    memcpy(component, path, kept);
    component[kept] = 0;

    if (!path[n]) {
        for (JSONPair* pair = block.listPairs.pHead; pair; pair = LList<JSONPair>::NextOf(pair)) {
            if (strcmp(pair->szName, path) == 0) {
                writer.Add(pair->szValue);
                return true;
            }
        }
        return false;
    }
    if (path[n] == '/') {
        const char* rest = path + n + 1;
        if (!*rest)
            return false;
        for (JSONPair* pair = block.listPairs.pHead; pair; pair = LList<JSONPair>::NextOf(pair)) {
            if (pair->pBlock && strcmp(pair->szName, component) == 0)
                return GetItem(*pair->pBlock, rest, writer);
        }
        return false;
    }
    int index = atoi(path + n + 1);
    const char* close = strchr(path + n + 1, ']');
    const char* rest = close ? close + 1 : path + strlen(path);
    if (*rest == '/')
        rest++;
    for (JSONPair* pair = block.listPairs.pHead; pair; pair = LList<JSONPair>::NextOf(pair)) {
        if (pair->pArray && strcmp(pair->szName, component) == 0)
            return GetItemArray(*pair->pArray, index, rest, writer);
    }
    return false;
}

template <class W>
bool LJSONreader::GetItemArray(JSONArray& array, int index, const char* path, W& writer)
{
    if (index < 0)
        return false;
    int i = 0;
    for (JSONBlock* element = array.listBlocks.pHead; element; element = LList<JSONBlock>::NextOf(element), i++) {
        if (i == index)
            return GetItem(*element, path, writer);
    }
    return false;
}
