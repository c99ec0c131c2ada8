#pragma once
// A small, forgiving XML document model. The loader never gives up: it records the first error
// with its line and column ("Ln %d, Col %d: %s") and keeps whatever it could read. The writer
// renders the tree compactly or indented with TABs; inside mixed content (text among elements)
// it adds nothing, so the text stays as it was. What loads without error is written so that it
// loads again to the same document: names the writer could not give back are errors. Text is
// UTF-8 throughout.
//
// Nodes are told apart by their name: null is a text node, "!--" a comment, "![CDATA[" a CDATA
// section, "!DOCTYPE" a document type declaration (each of these three holds one text child),
// a name beginning with '?' a processing instruction (attributes only), anything else an element.
// Loading, writing and freeing walk the tree without recursion, so any depth of nesting is safe.

#include <cstddef>

#include "kitbase/gen/lhashtable.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/lfileref.h"

// The state of one load.
template <class T>
class LXMLLoaderTemplate {
    static_assert(std::is_same_v<T, char>, "the loader reads UTF-8");

public:
    LXMLLoaderTemplate(const T* text, LProcessInterface* process) : sz(text ? text : ""), pProcess(process) {}

    // The next character, a line break (CR, LF, CR LF or LF CR) as one LF; the terminator is never
    // consumed.
    T GetChar();
    T PeekChar() const { return sz[offset]; }
    // Records the error with the current position, unless an earlier one was recorded.
    void SetErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Every 512 characters: whether the process interface asks to stop (then remembered).
    bool CheckStop();

    // A tag or attribute name into out (LSTR characters); returns the character that ended it.
    T XMLLoadTag(T* out);
    // An attribute value; returns the character that ended it.
    T XMLLoadAttribute(LStringLongTemplate<T>& out);
    // The entity after '&' and its replacement into out (LSTR characters).
    void XMLAmpChar(T* out);

    const T* sz;
    char szError[LSTR] = {};
    size_t offset = 0;
    int line = 1;
    int column = 1;
    LProcessInterface* pProcess;
    size_t lastStopCheck = 0;
    bool bStopped = false;
};

typedef LXMLLoaderTemplate<char> LXMLLoader;

class LXMLElement : public LListable {
public:
    // A node without a name (a text node, or a document's root).
    LXMLElement() = default;
    // A new element to be added to a tree.
    explicit LXMLElement(const char* name);
    // Reads the rest of a tag whose name the loader has just read (terminator: the character that
    // ended it) and, for an element with content, its content.
    LXMLElement(const char* name, char terminator, LXMLLoader& loader, bool preserve);
    ~LXMLElement();
    LXMLElement(const LXMLElement&) = delete;
    LXMLElement& operator=(const LXMLElement&) = delete;

    // Replaces the children with the content read up to the matching end tag (for a document: up
    // to the end of the text).
    void LoadData(LXMLLoader& loader);
    // Appends a text child holding a copy of text.
    void AddSimpleData(const char* text);
    // The first direct child with exactly this name, or null.
    LXMLElement* GetElement(const char* name);
    const LXMLElement* GetElement(const char* name) const;
    // Renders this node: indentation levels of TABs, or compact when negative. True when
    // something was written.
    bool SaveToBuffer(LStringLongTemplate<char>& out, int indentation) const;

    const char* GetName() const { return szName; }
    const char* GetText() const { return szText; }

    bool bPreserveWhitespace = false;
    LHashTable htAttributes;
    LList<LXMLElement> listChildren;
    char* szName = nullptr;
    char* szText = nullptr;

private:
    friend class LXMLDocument;

    // Reads the rest of the tag; true when content follows that LoadData must read.
    bool ReadTag(char terminator, LXMLLoader& loader);
    void ReadRawContent(LXMLLoader& loader);
    // Writes the start of this node; true when its children follow (then childIndentation and
    // tabsBeforeEnd tell how), false when the node is complete.
    bool SaveStart(LStringLongTemplate<char>& out, int indentation, int& childIndentation, bool& tabsBeforeEnd,
                   bool& written) const;
};

class LXMLDocument : public LXMLElement {
public:
    LXMLDocument() { bPreserveWhitespace = true; }

    // Loads a file (UTF-8 or UTF-16 with a byte-order mark). Syntax errors leave the result
    // LPROCESS_COMPLETE with the first error in errorOut (LSTR characters); a missing, unreadable
    // or too large file gives LPROCESS_FAILED with its message there.
    lprresult_t LoadFromFile(LProcessInterface& process, const char* path, char* errorOut);
    lprresult_t LoadFromBuffer(const char* text, char* errorOut);
    // Every top-level node indented from level 0, written with one write; true when all of it was
    // written.
    bool SaveToFileFormatted(LWriteFileRef file) const;
    // Every top-level node, compact.
    void SaveToBuffer(LStringLongTemplate<char>& out) const;
    // The text SaveToFileFormatted writes.
    void SaveToBufferFormatted(LStringLongTemplate<char>& out) const { Render(out, 0); }
    using LXMLElement::SaveToBuffer;

private:
    void Render(LStringLongTemplate<char>& out, int indentation) const;
};

extern template class LXMLLoaderTemplate<char>;
