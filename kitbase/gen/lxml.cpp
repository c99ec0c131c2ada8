/*
 * Reads XML text into a tree of LXMLElement nodes and writes such a tree back as text. The loader
 * walks the characters, decoding entities and counting lines, while LoadData keeps a stack of open
 * elements and ReadTag fills in attributes; text becomes child nodes without a name. Malformed
 * input is noted as the loader's first error and reading goes on where it can, so a partial tree
 * may come with a message. Loading, saving and destruction use explicit stacks, so deep nesting
 * does not exhaust the call stack.
 */
#include "kitbase/gen/lxml.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"

namespace {

const char kAmpersandError[] = "Las cadenas que comienzan con un signo (&) deben terminar con punto y coma (;). "
                               "Reemplace el '&' con '&amp;' o añada un ';' al final de la cadena de control.";
const char kEOFError[] = "(EOF) Element <%s> should be terminated with </%s>. Check you have terminated your element "
                         "properly.";

// n leaves out the terminator, which is added here. The copy comes from new[]; once stored in
// szName or szText it is freed by the element's destructor.
char* CopyText(const char* text, size_t n)
{
    char* copy = new char[n + 1];
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// A carriage return is not listed because GetChar has already turned it into '\n'.
bool IsNameDelimiter(char c)
{
    return c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '=' || c == '>';
}

// A name as the writer writes it back: none of the characters that end or quote a name, start
// markup or an entity.
bool IsWritableName(const char* name)
{
    for (; *name; name++)
        if (strchr("<>&\"'/= \t\n\r", *name))
            return false;
    return true;
}

bool IsBlankText(const char* text)
{
    if (!text)
        return true;
    for (; *text; text++)
        if (*text != '\t' && *text != '\n' && *text != '\r' && *text != ' ')
            return false;
    return true;
}

void AppendTabs(LStringLongTemplate<char>& out, int count)
{
    for (int i = 0; i < count; i++)
        out.Append("\t", 1);
}

// The double quote, &, < and > as entities.
void AppendEscaped(LStringLongTemplate<char>& out, const char* text)
{
    LStringLongTemplateAppender<char> writer(out);
    LHTMLEncodeToWriterSimple(writer, text);
}

// Text or an attribute value: escaped, and a carriage return as a character reference, which the
// loader keeps (a bare one it reads as a line break). The loader gives line breaks as LF, so a CR
// only comes from a reference or from code.
void AppendText(LStringLongTemplate<char>& out, const char* value)
{
    // The text is cut at each carriage return and the pieces are escaped on their own, because
    // escaping the finished reference would spoil its '&'. A carriage return between a and b gives
    // a&#13;b.
    for (const char* p = value;;) {
        const char* run = p;
        while (*p && *p != '\r')
            p++;
        LStringLongTemplate<char> part;
        part.Append(run, (size_t)(p - run));
        AppendEscaped(out, part.c_str());
        if (!*p)
            break;
        out.Append("&#13;");
        p++;
    }
}

// Children rendered inside mixed content: nothing is added between them and blank text is text.
const int kInline = -2;

// Content that holds text among its elements: white space there is part of the text.
bool HasMixedContent(const LXMLElement& element)
{
    // Both kinds must be present. Comments and CDATA sections count as elements here because they
    // have names.
    bool elementChild = false;
    bool textChild = false;
    for (const LXMLElement* child = element.listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child)) {
        if (child->szName)
            elementChild = true;
        else if (!IsBlankText(child->szText))
            textChild = true;
    }
    return elementChild && textChild;
}

// One element whose content is being read, with the text read since its last child.
struct LoadFrame {
    explicit LoadFrame(LXMLElement* e) : element(e), adder(e->listChildren) {}

    LXMLElement* element;
    LListAddIterator<LXMLElement> adder;
    LStringLongTemplate<char> pending;
};

void FlushPendingText(LoadFrame& frame)
{
    if (frame.pending.IsEmpty())
        return;
    const char* begin = frame.pending.c_str();
    const char* end = begin + frame.pending.GetLength();
    // Only control characters (1 to 31) are trimmed, not spaces: "\n\t hi \n" becomes " hi ". Text
    // made up of control characters leaves no node, while a run of spaces does; the writer drops
    // that as blank outside mixed content.
    if (!frame.element->bPreserveWhitespace) {
        while (begin < end && (unsigned char)*begin >= 1 && (unsigned char)*begin <= 31)
            begin++;
        while (end > begin && (unsigned char)end[-1] < 32)
            end--;
    }
    if (end > begin) {
        LXMLElement* text = new LXMLElement();
        text->szText = CopyText(begin, (size_t)(end - begin));
        frame.adder.Add(text);
    }
    frame.pending.Clear();
}

} // namespace

// ---- The loader

template <class T>
T LXMLLoaderTemplate<T>::GetChar()
{
    // The terminator is returned without moving past it, so each further call gives 0 again.
    // LoadData relies on this to close all open elements at the end of the text.
    T c = sz[offset];
    if (!c)
        return 0;
    offset++;
    if (c == '\r' || c == '\n') {
        // Two different line break characters in a row count as one break: "\r\n" gives a single
        // '\n', while "\n\n" gives two.
        T next = sz[offset];
        if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r'))
            offset++;
        line++;
        column = 1;
        return '\n';
    }
    column++;
    return c;
}

template <class T>
void LXMLLoaderTemplate<T>::SetErrorF(const char* format, ...)
{
    // The first error is kept: the parents of an unclosed element, which are then unclosed too, do
    // not overwrite its message. Setting an error does not stop the loader.
    if (szError[0])
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    cvsnprintf(message, sizeof(message), format, args);
    va_end(args);
    char located[1100];
    csnprintf(located, sizeof(located), "Ln %d, Col %d: %s", line, column, message);
    // The names and text quoted are the document's, which may hold bytes that are not UTF-8.
    LUTF8CopyEscaped(szError, located, sizeof(szError));
}

template <class T>
bool LXMLLoaderTemplate<T>::CheckStop()
{
    // The process is asked at most once per 512 characters: after a check at offset 1000 the next
    // comes no sooner than 1512. A stop, once seen, sticks; without a process there is no stop.
    if (!bStopped && offset - lastStopCheck >= 512) {
        lastStopCheck = offset;
        if (pProcess && pProcess->IsToStop())
            bStopped = true;
    }
    return bStopped;
}

// Reads a name and returns the delimiter that ended it, or 0 at the end of the text: "b=" gives
// "b" and '='. Quotes are dropped, and delimiters between them belong to the name. out needs room
// for LSTR characters; a longer name is cut, but its characters are still consumed.
template <class T>
T LXMLLoaderTemplate<T>::XMLLoadTag(T* out)
{
    size_t n = 0;
    out[0] = 0;
    T quote = 0;
    for (;;) {
        if (!PeekChar())
            return 0;
        T c = GetChar();
        if (quote) {
            if (c == quote) {
                quote = 0;
                continue;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            continue;
        } else if (IsNameDelimiter(c)) {
            return c;
        }
        if (c == '&') {
            T replacement[LSTR];
            XMLAmpChar(replacement);
            for (const T* r = replacement; *r && n < LSTR - 1; r++)
                out[n++] = *r;
        } else if (n < LSTR - 1) {
            out[n++] = c;
        }
        out[n] = 0;
        // The starts of comments, CDATA sections and document types end the name at once.
        if ((n == 3 && strcmp(out, "!--") == 0) ||
            (n == 8 && (strcmp(out, "!DOCTYPE") == 0 || strcmp(out, "![CDATA[") == 0)))
            return c;
    }
}

// A value has no length limit, unlike a name. Quoted and bare pieces are joined, so "a"'b' gives
// ab, and the first delimiter outside quotes ends the value and is returned.
template <class T>
T LXMLLoaderTemplate<T>::XMLLoadAttribute(LStringLongTemplate<T>& out)
{
    out.Clear();
    // A space after the equals sign is skipped, as it would otherwise end the value at once.
    if (PeekChar() == ' ')
        GetChar();
    T quote = 0;
    for (;;) {
        if (!PeekChar())
            return 0;
        T c = GetChar();
        if (quote) {
            if (c == quote) {
                quote = 0;
                continue;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            continue;
        } else if (IsNameDelimiter(c)) {
            return c;
        }
        if (c == '&') {
            T replacement[LSTR];
            XMLAmpChar(replacement);
            out.Append(replacement);
        } else {
            out.Append(&c, 1);
        }
    }
}

// Called with the '&' already consumed. For a malformed reference out is left empty and the
// characters read so far are lost, but loading goes on after them.
template <class T>
void LXMLLoaderTemplate<T>::XMLAmpChar(T* out)
{
    out[0] = 0;
    const size_t kMaxName = 23;
    T name[kMaxName + 1];
    size_t n = 0;
    for (;;) {
        if (!PeekChar()) {
            SetErrorF("%s", kAmpersandError);
            return;
        }
        T c = GetChar();
        if (c == ';')
            break;
        // Up to 23 characters are taken; without a limit a lone '&' would swallow text up to the
        // next semicolon. White space ends the search sooner, so in "a & b" the error comes at the
        // space after the '&'.
        if (c == ' ' || c == '\t' || c == '\n' || n == kMaxName) {
            SetErrorF("%s", kAmpersandError);
            return;
        }
        name[n++] = c;
    }
    name[n] = 0;
    static const struct {
        const char* name;
        const char* text;
    } kNamed[] = {{"amp", "&"}, {"gt", ">"}, {"lt", "<"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& named : kNamed) {
        if (strcmp(name, named.name) == 0) {
            strcpy(out, named.text);
            return;
        }
    }
    // An unknown name such as &nbsp; is reduced to a plain '&' with a trace message; it does not
    // count as a load error.
    if (name[0] != '#') {
        // The document's mistake, not the program's.
        char quoted[4 * (kMaxName + 1)];
        LUTF8CopyEscaped(quoted, name, sizeof(quoted));
        LTRACE("invalid amp character: ", quoted);
        strcpy(out, "&");
        return;
    }
    // Every code point is kept whole; one past the last (or a surrogate half, which is no
    // character) stands as U+FFFD.
    const uint32_t kBeyond = 0x110000;
    uint32_t codePoint = 0;
    // &#x41; gives 4 * 16 + 1 = 65, and &#65; gives 6 * 10 + 5, the same character. The number
    // stops growing once it reaches 0x110000, so a long run of digits cannot overflow 32 bits. The
    // hexadecimal loop skips other characters, the decimal one ends at the first.
    if (name[1] == 'x') {
        for (const T* p = name + 2; *p; p++) {
            bool digit = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F');
            if (digit && codePoint < kBeyond)
                codePoint = codePoint * 16 + (uint32_t)ltextencoders::HexValue(*p);
        }
    } else {
        for (const T* p = name + 1; *p >= '0' && *p <= '9'; p++)
            if (codePoint < kBeyond)
                codePoint = codePoint * 10 + (uint32_t)(*p - '0');
    }
    // A zero would only end the string it is put into, so it yields no text.
    if (!codePoint)
        return;
    if (codePoint >= kBeyond || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    char32_t codePoints[2] = {(char32_t)codePoint, 0};
    LCopyUTF8FromUTF32Native(out, codePoints, LSTR);
}

template class LXMLLoaderTemplate<char>;

// ---- Elements

LXMLElement::LXMLElement(const char* name)
{
    if (name)
        szName = CopyText(name, strlen(name));
}

// The name is made non-null because ReadTag looks at its first character. The flag is set before
// the tag is read, since an xml:space attribute may switch it on and LoadData uses the result.
LXMLElement::LXMLElement(const char* name, char terminator, LXMLLoader& loader, bool preserve)
    : LXMLElement(name ? name : "")
{
    bPreserveWhitespace = preserve;
    if (ReadTag(terminator, loader))
        LoadData(loader);
}

LXMLElement::~LXMLElement()
{
    // The descendants are unlinked and freed one by one, so that no depth of nesting turns into
    // a depth of calls.
    std::vector<LXMLElement*> doomed;
    auto unlinkChildren = [&doomed](LXMLElement* e) {
        while (LXMLElement* child = e->listChildren.pHead) {
            // The next pointer has to be read before the child's link is overwritten below.
            e->listChildren.pHead = LList<LXMLElement>::NextOf(child);
            static_cast<LListable*>(child)->pNext = (void*)LLIST_IS_ATTACHED;
            doomed.push_back(child);
        }
    };
    unlinkChildren(this);
    while (!doomed.empty()) {
        LXMLElement* e = doomed.back();
        doomed.pop_back();
        unlinkChildren(e);
        // Its children are already on the doomed list, so the nested destructor finds none and the
        // calls go one level deep.
        delete e;
    }
    delete[] szName;
    delete[] szText;
}

void LXMLElement::AddSimpleData(const char* text)
{
    LXMLElement* node = new LXMLElement();
    node->szText = CopyText(text ? text : "", text ? strlen(text) : 0);
    listChildren.AddBottom(node);
}

LXMLElement* LXMLElement::GetElement(const char* name)
{
    return const_cast<LXMLElement*>(static_cast<const LXMLElement*>(this)->GetElement(name));
}

// Only direct children are searched, and the first with the exact name wins. The second pass does
// not affect the result; it traces children whose names differ in case alone.
const LXMLElement* LXMLElement::GetElement(const char* name) const
{
    const char* wanted = name ? name : "";
    for (const LXMLElement* child = listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child))
        if (child->szName && strcmp(child->szName, wanted) == 0)
            return child;
    for (const LXMLElement* child = listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child))
        if (child->szName && tstricmp(child->szName, wanted) == 0)
            LTRACEF("LXMLElement::GetElement(\"%s\") not found, but \"%s\" was found (same name, different case).",
                    wanted, child->szName);
    return nullptr;
}

// t is the delimiter that ended the element's name. True means that content follows and must be
// read up to the end tag; false covers raw sections, instructions, empty elements and broken tags.
bool LXMLElement::ReadTag(char t, LXMLLoader& loader)
{
    if (szName[0] == '!') {
        ReadRawContent(loader);
        return false;
    }
    bool empty = false;
    for (;;) {
        if (t == '>')
            return !empty && szName[0] != '?';
        if (!t) {
            loader.SetErrorF("Etiqueta <%s> no tiene un cierre '>'", szName);
            return false;
        }
        // For <a/> the '/' arrives here, the next read gives an empty name and '>', and the loop
        // then ends with empty set, so no content is expected.
        if (t == '/')
            empty = true;
        char attribute[LSTR];
        t = loader.XMLLoadTag(attribute);
        bool instruction = szName[0] == '?';
        // The end of a declaration: version="1.0" ?> has no attribute "?".
        size_t nameLength = strlen(attribute);
        if (instruction && t == '>' && nameLength && attribute[nameLength - 1] == '?')
            attribute[nameLength - 1] = 0;
        LStringLongTemplate<char> value;
        bool valued = false;
        // A space before the equals sign is allowed: in b ="x" the name ends at the space, and the
        // '=' is consumed here before the value is read.
        if (t == '=' || (t == ' ' && loader.PeekChar() == '=')) {
            if (t == ' ')
                loader.GetChar();
            t = loader.XMLLoadAttribute(value);
            valued = true;
        }
        // A value without a name, or a name the writer could not give back, is no attribute (a
        // name read from a '!' may end early as the start of a comment or section would).
        if ((!attribute[0] && valued) || !IsWritableName(attribute) || attribute[0] == '!' || attribute[0] == '?') {
            loader.SetErrorF("Etiqueta <%s> no tiene un cierre '>'", szName);
            return false;
        }
        if (!attribute[0])
            continue;
        // The attribute becomes a flag and is not stored; LoadData hands the flag down to child
        // elements.
        if (tstricmp(attribute, "xml:space") == 0) {
            bPreserveWhitespace = true;
            continue;
        }
        // The end of a declaration: version="1.0"?> gives 1.0.
        if (instruction && t == '>' && value.GetLength() && value.sz[value.length - 1] == '?')
            value.sz[--value.length] = 0;
        htAttributes.SetString(attribute, value.c_str());
    }
}

// Nothing is decoded here: entities, quotes and tags stay as text up to the closing sequence,
// which is not kept. If the text runs out first, an error is set and what was read is still added.
void LXMLElement::ReadRawContent(LXMLLoader& loader)
{
    bool doctype = strcmp(szName, "!DOCTYPE") == 0;
    const char* end = nullptr;
    if (strcmp(szName, "![CDATA[") == 0)
        end = "]]>";
    else if (strcmp(szName, "!--") == 0)
        end = "-->";
    size_t endLength = end ? strlen(end) : 0;
    bool inSubset = false;
    LStringLongTemplate<char> text;
    for (;;) {
        if (!loader.PeekChar()) {
            loader.SetErrorF(kEOFError, szName, szName);
            break;
        }
        char c = loader.GetChar();
        if (doctype) {
            // Between the brackets a '>' closes an inner declaration, not the document type:
            // <!DOCTYPE a [<!ELEMENT b ANY>]> runs to its last '>'.
            if (inSubset && c == ']')
                inSubset = false;
            else if (!inSubset && c == '[')
                inSubset = true;
            else if (!inSubset && c == '>')
                break;
        }
        text.Append(&c, 1);
        // The end is sought in the collected text: for a comment, "a-->" matches in its last three
        // characters, and cutting the length from 4 to 1 leaves "a".
        if (end && text.GetLength() >= endLength && strcmp(text.c_str() + text.GetLength() - endLength, end) == 0) {
            text.length -= endLength;
            text.sz[text.length] = 0;
            break;
        }
    }
    AddSimpleData(text.c_str());
}

void LXMLElement::LoadData(LXMLLoader& loader)
{
    listChildren.Clear();
    // One frame per element whose content is open; a child's content is read on top of its
    // parent's instead of inside a nested call.
    std::deque<LoadFrame> open;
    open.emplace_back(this);
    while (!open.empty()) {
        LoadFrame& frame = open.back();
        if (loader.CheckStop()) {
            // Text read before a stop is kept, so each open element gets its pending text before
            // its frame goes.
            while (!open.empty()) {
                FlushPendingText(open.back());
                open.pop_back();
            }
            return;
        }
        char c = loader.GetChar();
        if (c && c != '<') {
            if (c == '&') {
                char replacement[LSTR];
                loader.XMLAmpChar(replacement);
                frame.pending.Append(replacement);
            } else {
                frame.pending.Append(&c, 1);
            }
            continue;
        }
        if (!c) {
            // Each open element is closed in turn at the end of the text, and the innermost,
            // reached first, gives the message that is kept. An element without a name may end
            // this way without an error.
            if (frame.element->szName)
                loader.SetErrorF(kEOFError, frame.element->szName, frame.element->szName);
        } else {
            char name[LSTR];
            // For an end tag the name comes back empty with '/' as its delimiter, which tells </b>
            // from <b>; the name itself is read further down.
            char t = loader.XMLLoadTag(name);
            // <?target ... ?>: the '?' before the '>' ends the instruction, it is not its name's.
            size_t nameLength = strlen(name);
            if (name[0] == '?' && t == '>' && nameLength > 1 && name[nameLength - 1] == '?')
                name[nameLength - 1] = 0;
            // A name the writer could not give back, or an instruction without one, is no tag:
            // refused as a stray '<'.
            if (name[0] && (!IsWritableName(name) || strcmp(name, "?") == 0)) {
                loader.SetErrorF("Extraviado < sin nombre. Use &lt; en lugar de < de ser apropiado.");
            } else if (name[0]) {
                // Text before the tag becomes a node first, so the children stay in document
                // order.
                FlushPendingText(frame);
                LXMLElement* child = new LXMLElement(name);
                child->bPreserveWhitespace = frame.element->bPreserveWhitespace;
                // The child joins the tree before its attributes are read, so even one with a
                // broken tag belongs to its parent.
                frame.adder.Add(child);
                if (child->ReadTag(t, loader))
                    open.emplace_back(child);
                continue;
            } else if (t != '/') {
                loader.SetErrorF("Extraviado < sin nombre. Use &lt; en lugar de < de ser apropiado.");
            } else {
                char endName[LSTR];
                char endTerminator = loader.XMLLoadTag(endName);
                const char* own = frame.element->szName;
                if (!own)
                    loader.SetErrorF("Misplaced </%s> which does not match a <%s>.", endName, endName);
                else if (strcmp(own, endName) != 0)
                    loader.SetErrorF("Element <%s> should be terminated with </%s>, was with %s. Check you have "
                                     "terminated your element properly.",
                                     own, own, endName);
                if (endTerminator && endTerminator != '>') {
                    char skipped;
                    do
                        skipped = loader.GetChar();
                    while (skipped && skipped != '>');
                }
            }
        }
        // Shared by end tags, matching or not, a stray '<' and the end of the text: each closes
        // the innermost element. Closing the outermost one ends the load, even with characters
        // left.
        FlushPendingText(frame);
        open.pop_back();
    }
}

// ---- Writing

bool LXMLElement::SaveStart(LStringLongTemplate<char>& out, int d, int& childIndentation, bool& tabsBeforeEnd,
                            bool& written) const
{
    // True is returned when children and an end tag are still to come, and only then are
    // childIndentation and tabsBeforeEnd set. A d of 0 or more is the number of tabs; -1 adds no
    // tabs but still drops blank text, which kInline keeps.
    written = false;
    if (!szName) {
        // Blank text between elements is indentation, except inside mixed content.
        if (d != kInline && IsBlankText(szText))
            return false;
        if (!szText || !szText[0])
            return false;
        AppendText(out, szText);
        written = true;
        return false;
    }
    written = true;
    if (d > 0)
        AppendTabs(out, d);
    out.Append("<", 1);
    out.Append(szName);
    if (szName[0] != '!') {
        bool declaration = strcmp(szName, "?xml") == 0;
        // XML wants the version first in its declaration, while the attribute tree has an order of
        // its own, so it is written here and skipped in the loop.
        if (declaration) {
            const char* version = htAttributes.GetParm("version", nullptr);
            if (version && version[0]) {
                out.Append(" version=\"");
                AppendText(out, version);
                out.Append("\"", 1);
            }
        }
        for (auto* node = htAttributes.rbtree.GetFirst(); node; node = htAttributes.rbtree.GetNext(node)) {
            if (declaration && tstricmp(node->key.c_str(), "version") == 0)
                continue;
            out.Append(" ", 1);
            out.Append(node->key);
            out.Append("=\"");
            AppendText(out, node->value->c_str());
            out.Append("\"", 1);
        }
        bool elementChild = false;
        bool textChild = false;
        for (const LXMLElement* child = listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child)) {
            if (child->szName)
                elementChild = true;
            else if (!IsBlankText(child->szText) || (d == kInline && child->szText && child->szText[0]))
                textChild = true;
        }
        if (elementChild || textChild) {
            out.Append(">", 1);
            if (d == kInline || (elementChild && textChild)) {
                // Mixed content: its text is written as it stands, nothing added around it.
                childIndentation = kInline;
                tabsBeforeEnd = false;
                return true;
            }
            if (elementChild && d >= 0)
                out.Append("\n", 1);
            // With d = 1 and element children, the children get two tabs and the end tag one. With
            // text alone, the content and the end tag stay on the start tag's line.
            childIndentation = d < 0 ? -1 : d + 1;
            tabsBeforeEnd = elementChild && d > 0;
            return true;
        }
    } else {
        // Written without escaping because ReadRawContent took it in undecoded; escaping would
        // change comments and CDATA sections each time they are loaded and saved.
        for (const LXMLElement* child = listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child))
            if (child->szText)
                out.Append(child->szText);
    }
    if (szName[0] == '?')
        out.Append("?>");
    else if (strcmp(szName, "!--") == 0)
        out.Append("-->");
    else if (tstricmp(szName, "![CDATA[") == 0)
        out.Append("]]>");
    else if (szName[0] == '!')
        out.Append(">", 1);
    else
        out.Append("/>");
    if (d >= 0)
        out.Append("\n", 1);
    return false;
}

bool LXMLElement::SaveToBuffer(LStringLongTemplate<char>& out, int indentation) const
{
    struct SaveFrame {
        const LXMLElement* element;
        const LXMLElement* next;
        int indentation;
        int childIndentation;
        bool tabsBeforeEnd;
    };
    int childIndentation = -1;
    bool tabsBeforeEnd = false;
    bool written = false;
    if (!SaveStart(out, indentation, childIndentation, tabsBeforeEnd, written))
        return written;
    // Children are rendered from a stack of open elements rather than by nested calls.
    std::vector<SaveFrame> open;
    // A frame holds the element's own level for its end tag beside the level of its children. At
    // level 0, <a><b>hi</b></a> comes out as three lines, the middle one with a single tab.
    open.push_back({this, listChildren.pHead, indentation, childIndentation, tabsBeforeEnd});
    while (!open.empty()) {
        SaveFrame& frame = open.back();
        if (frame.next) {
            const LXMLElement* child = frame.next;
            // The frame is advanced and its level copied before push_back, which may move the
            // frames and leave the reference dangling.
            frame.next = LList<LXMLElement>::NextOf(child);
            int level = frame.childIndentation;
            if (child->SaveStart(out, level, childIndentation, tabsBeforeEnd, written))
                open.push_back({child, child->listChildren.pHead, level, childIndentation, tabsBeforeEnd});
            continue;
        }
        if (frame.tabsBeforeEnd)
            AppendTabs(out, frame.indentation);
        out.Append("</");
        out.Append(frame.element->szName);
        // A line break after the end tag, except inside mixed content, where it would be text.
        out.Append(frame.indentation == kInline ? ">" : ">\n");
        open.pop_back();
    }
    return true;
}

// ---- Documents

lprresult_t LXMLDocument::LoadFromFile(LProcessInterface& process, const char* path, char* errorOut)
{
    // Malformed XML is not a failed load: the result is still LPROCESS_COMPLETE with the message
    // in errorOut, so callers must look at both. errorOut needs room for LSTR characters.
    errorOut[0] = 0;
    if (!LFile::TestFileExists(path)) {
        tplsnprintf(errorOut, LSTR, "Archivo no existe: %s", path);
        return LPROCESS_FAILED;
    }
    // The text and its tree take many times the file's size.
    uint64_t size = LFile::GetFileSizeBytes64(path);
    // The product is held near the maximum where it would wrap. A 5 MB file needs more than 100 MB
    // free.
    uint64_t needed = size > UINT64_MAX / 20 ? UINT64_MAX - 1 : size * 20;
    if (needed >= (uint64_t)LMemoryGetFreeHeapSize()) {
        tplsnprintf(errorOut, LSTR, "No hay memoria suficiente disponible para cargar %s", path);
        return LPROCESS_FAILED;
    }
    if (process.IsToStop())
        return LPROCESS_STOPPED;
    LStringLongTemplate<char> text;
    if (!LLoadTextAutoChar(path, text)) {
        tplsnprintf(errorOut, LSTR, "No se puede abrir archivo xml: %s", path);
        return LPROCESS_FAILED;
    }
    if (process.IsToStop())
        return LPROCESS_STOPPED;
    LXMLLoader loader(text.c_str(), &process);
    LoadData(loader);
    utf8strlcpy(errorOut, loader.szError, LSTR);
    // Asked once more because the loader may have broken off midway and left a partial tree.
    return process.IsToStop() ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
}

// Without a process the load cannot be stopped, so the result is the same in every case and errors
// show only in errorOut.
lprresult_t LXMLDocument::LoadFromBuffer(const char* text, char* errorOut)
{
    LXMLLoader loader(text, nullptr);
    LoadData(loader);
    utf8strlcpy(errorOut, loader.szError, LSTR);
    return LPROCESS_COMPLETE;
}

void LXMLDocument::Render(LStringLongTemplate<char>& out, int indentation) const
{
    // Text beside the top-level nodes makes them mixed content too.
    if (HasMixedContent(*this))
        indentation = kInline;
    for (const LXMLElement* child = listChildren.pHead; child; child = LList<LXMLElement>::NextOf(child))
        child->SaveToBuffer(out, indentation);
}

bool LXMLDocument::SaveToFileFormatted(LWriteFileRef file) const
{
    LStringLongTemplate<char> text;
    Render(text, 0);
    // An empty document counts as saved without a write.
    if (!text.GetLength())
        return true;
    return file.Write(text.c_str(), text.GetLength());
}

// No tabs are added in this form, though a line break still follows an end tag outside mixed
// content.
void LXMLDocument::SaveToBuffer(LStringLongTemplate<char>& out) const
{
    Render(out, -1);
}
