// The edit view's character attributes, paragraphs and lines.

#include <cmath>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoaeditviewimpl.h"

namespace {

// Written to a range when setFontColor is given no colour.
constexpr appkit::CalibratedColor kBlack{0, 0, 0, 1};

// An attribute added to the text later has to be compared here too, or
// isSelectionSameCharProperties will call differing runs the same.
bool SameAttributes(const appkit::TextAttributes& a, const appkit::TextAttributes& b)
{
    return a.family == b.family && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.strikethrough == b.strikethrough && a.color == b.color &&
           a.background == b.background;
}

// Tests one UTF-16 unit, so a carriage return and line feed count as two; lineRanges joins them.
bool IsLineSeparator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}

// 1 is centre and 2 is right; any other number means left. getAlignmentX must keep the reverse of
// this mapping, as undo feeds its result back in.
appkit::ParagraphAlignment AlignmentOfX(int alignment)
{
    return alignment == 1 ? appkit::ParagraphAlignment::Centre
           : alignment == 2 ? appkit::ParagraphAlignment::Right
                            : appkit::ParagraphAlignment::Left;
}

} // namespace

// Applies a change at once and records how to take it back. The undo function is kept after the
// call ends and runs later, so it must hold its values by copy; the change has finished by the
// time this returns and may refer to the caller's locals.
template <class Change>
void LCocoaEditViewImpl::undoableChange(std::function<void()> undo, Change change)
{
    // The opposite change an undo makes is not itself a step.
    if (bUndoing) {
        change();
        return;
    }
    // The setters undo themselves: setFontSize from 12 to 14 records a call of setFontSize with
    // 12. That call comes back here with the flag set, so it changes the text without opening a
    // group inside the undo.
    BeginUndoGroup([this, undo] {
        bUndoing = true;
        undo();
        bUndoing = false;
    });
    change();
    EndUndoGroup();
}

void LCocoaEditViewImpl::setCharacterAttribute(const appkit::TextAttributes& values, unsigned which,
                                               appkit::TextRange range)
{
    // The mask in which names the fields of values that count; the rest hold defaults and must not
    // reach the text.
    if (range.length == 0)
        SetTypingAttributes(values, which);
    else
        SetAttributes(range, values, which);
}

// ---- character attributes

void LCocoaEditViewImpl::setBold(bool bold, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.bold = bold;
    // An empty range only sets what the next typed text will look like. No text changes, so no
    // undo step is recorded; the setters below do the same.
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeBold);
        return;
    }
    undoableChange([this, bold, range] { setBold(!bold, range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeBold, range); });
}

void LCocoaEditViewImpl::setItalic(bool italic, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.italic = italic;
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeItalic);
        return;
    }
    undoableChange([this, italic, range] { setItalic(!italic, range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeItalic, range); });
}

void LCocoaEditViewImpl::setUnderline(bool underline, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.underline = underline ? 1 : 0;
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeUnderline);
        return;
    }
    undoableChange([this, underline, range] { setUnderline(!underline, range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeUnderline, range); });
}

void LCocoaEditViewImpl::setStrikeOut(bool strikeOut, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.strikethrough = strikeOut ? 1 : 0;
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeStrikethrough);
        return;
    }
    undoableChange([this, strikeOut, range] { setStrikeOut(!strikeOut, range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeStrikethrough, range); });
}

void LCocoaEditViewImpl::setFontSize(double size, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.size = size;
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeSize);
        return;
    }
    // Read before the change, as the text no longer knows the old size afterwards. It is the size
    // at the start of the range.
    double previous = getFontSizeForRange(range);
    undoableChange([this, previous, range] { setFontSize(previous, range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeSize, range); });
}

void LCocoaEditViewImpl::setFont(const char* family, appkit::TextRange range)
{
    appkit::TextAttributes values;
    values.family = family ? family : "";
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeFamily);
        return;
    }
    char previous[LSTR];
    if (!getFontForRange(range, previous)) {
        // Several families: no single one to go back to.
        setCharacterAttribute(values, appkit::kTextAttributeFamily, range);
        return;
    }
    // The local buffer is gone when undo runs, so the lambda takes a string of its own.
    std::string back = previous;
    undoableChange([this, back, range] { setFont(back.c_str(), range); },
                   [&] { setCharacterAttribute(values, appkit::kTextAttributeFamily, range); });
}

void LCocoaEditViewImpl::setFontColor(const appkit::CalibratedColor* color, appkit::TextRange range)
{
    appkit::TextAttributes values;
    if (range.length == 0) {
        // Without a colour the typing attributes get the default of a fresh TextAttributes,
        // whereas a range below is set to black.
        if (color)
            values.color = *color;
        SetTypingAttributes(values, appkit::kTextAttributeColor);
        return;
    }
    values.color = color ? *color : kBlack;
    std::optional<appkit::CalibratedColor> previous = getFontColorForRange(range);
    undoableChange(
        [this, previous, range] { setFontColor(previous ? &*previous : nullptr, range); },
        [&] { setCharacterAttribute(values, appkit::kTextAttributeColor, range); });
    // Text that had no colour of its own counts as changed even when black is set; black over
    // black does not. The test also runs when an undo calls this method, so the change back is
    // reported as well.
    if (values.color != previous)
        textDidChange();
}

void LCocoaEditViewImpl::setBackColor(const appkit::CalibratedColor* color, appkit::TextRange range)
{
    appkit::TextAttributes values;
    if (color)
        values.background = *color;
    if (range.length == 0) {
        SetTypingAttributes(values, appkit::kTextAttributeBackground);
        return;
    }
    std::optional<appkit::CalibratedColor> previous = getBackColorForRange(range);
    undoableChange(
        [this, previous, range] { setBackColor(previous ? &*previous : nullptr, range); },
        [&] { setCharacterAttribute(values, appkit::kTextAttributeBackground, range); });
}

namespace {

// Whether the test holds for every run of the range.
template <class Test>
bool EveryRun(const appkit::TextView& view, appkit::TextRange range, Test test)
{
    // AttributesAtIndex sets end to where the run at this place stops, so the test is made once
    // per run and not per character. Ten characters in two runs, 0 to 4 and 4 to 10, take at most
    // two tests.
    for (size_t at = range.location; at < range.End();) {
        size_t end = range.End();
        if (!test(view.AttributesAtIndex(at, range, &end)))
            return false;
        // Moves on by at least one, so that a run reported with no length cannot hold the loop in
        // place.
        at = std::max(end, at + 1);
    }
    // Also the answer for an empty range, which is why the callers deal with that case first.
    return true;
}

} // namespace

bool LCocoaEditViewImpl::getBoldForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().bold;
    return EveryRun(*this, range, [](const appkit::TextAttributes& a) { return a.bold; });
}

bool LCocoaEditViewImpl::getItalicForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().italic;
    return EveryRun(*this, range, [](const appkit::TextAttributes& a) { return a.italic; });
}

bool LCocoaEditViewImpl::getUnderlineForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().underline > 0;
    // The style has to be the same throughout: a range with 1 in one half and 2 in the other gives
    // false, though all of it is underlined.
    int first = AttributesAtIndex(range.location, range).underline;
    return first != 0 && EveryRun(*this, range, [first](const appkit::TextAttributes& a) { return a.underline == first; });
}

bool LCocoaEditViewImpl::getStrikeOutForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().strikethrough > 0;
    int first = AttributesAtIndex(range.location, range).strikethrough;
    return first != 0 &&
           EveryRun(*this, range, [first](const appkit::TextAttributes& a) { return a.strikethrough == first; });
}

double LCocoaEditViewImpl::getFontSizeForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().size;
    // Speaks for the first character only; unlike getFontForRange, it does not tell whether the
    // range is mixed.
    return AttributesAtIndex(range.location, range).size;
}

std::optional<appkit::CalibratedColor> LCocoaEditViewImpl::getFontColorForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().color;
    return AttributesAtIndex(range.location, range).color;
}

std::optional<appkit::CalibratedColor> LCocoaEditViewImpl::getBackColorForRange(appkit::TextRange range) const
{
    if (range.length == 0)
        return TypingAttributes().background;
    return AttributesAtIndex(range.location, range).background;
}

bool LCocoaEditViewImpl::getFontForRange(appkit::TextRange range, char* fontFamily) const
{
    // Emptied first, so a false result leaves an empty name. A null buffer is allowed for a caller
    // who only wants to know whether the family is uniform; otherwise it needs room for LSTR
    // bytes.
    if (fontFamily)
        fontFamily[0] = 0;
    std::string family = range.length == 0 ? TypingAttributes().family : AttributesAtIndex(range.location, range).family;
    if (family.empty())
        return false;
    if (range.length > 0 &&
        !EveryRun(*this, range, [&family](const appkit::TextAttributes& a) { return a.family == family; }))
        return false;
    if (fontFamily)
        utf8strlcpy(fontFamily, family.c_str(), LSTR);
    return true;
}

bool LCocoaEditViewImpl::isSelectionSameCharProperties() const
{
    appkit::TextRange selection = SelectedRange();
    if (selection.length == 0)
        return true;
    appkit::TextAttributes first = AttributesAtIndex(selection.location, selection);
    return EveryRun(*this, selection, [&first](const appkit::TextAttributes& a) { return SameAttributes(a, first); });
}

// ---- paragraphs

void LCocoaEditViewImpl::setParagraphAttribute(appkit::TextRange range,
                                               const std::function<void(appkit::ParagraphStyle&)>& change)
{
    // Paragraph attributes hold for whole paragraphs, so the range is widened first. The caller's
    // change works on the style read from the first paragraph; the fields it leaves alone are
    // written back as they were read.
    appkit::TextRange paragraphs = ParagraphRange(range);
    if (paragraphs.length == 0)
        return;
    appkit::ParagraphStyle style = ParagraphStyleAtIndex(paragraphs.location);
    change(style);
    SetParagraphStyle(paragraphs, style);
}

void LCocoaEditViewImpl::setFirstLineHeadIndent(float indent, appkit::TextRange range)
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    if (paragraphs.length == 0)
        return;
    float previous = getFirstLineHeadIndent(range);
    // Undo gets the widened range, so it covers the paragraphs that were touched even if the range
    // was just a caret. The two spacing setters below do likewise.
    undoableChange([this, previous, paragraphs] { setFirstLineHeadIndent(previous, paragraphs); },
                   [&] { setParagraphAttribute(range, [indent](appkit::ParagraphStyle& s) { s.firstLineHeadIndent = indent; }); });
}

void LCocoaEditViewImpl::setParagraphSpaceBefore(float space, appkit::TextRange range)
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    if (paragraphs.length == 0)
        return;
    float previous = getParagraphSpaceBefore(range);
    undoableChange([this, previous, paragraphs] { setParagraphSpaceBefore(previous, paragraphs); },
                   [&] { setParagraphAttribute(range, [space](appkit::ParagraphStyle& s) { s.spaceBefore = space; }); });
}

void LCocoaEditViewImpl::setParagraphSpaceAfter(float space, appkit::TextRange range)
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    if (paragraphs.length == 0)
        return;
    float previous = getParagraphSpaceAfter(range);
    undoableChange([this, previous, paragraphs] { setParagraphSpaceAfter(previous, paragraphs); },
                   [&] { setParagraphAttribute(range, [space](appkit::ParagraphStyle& s) { s.spaceAfter = space; }); });
}

void LCocoaEditViewImpl::setAlignmentX(int alignment, appkit::TextRange range)
{
    if (ParagraphRange(range).length == 0)
        return;
    int previous = getAlignmentX(range);
    appkit::ParagraphAlignment to = AlignmentOfX(alignment);
    undoableChange([this, previous, range] { setAlignmentX(previous, range); },
                   [&] { setParagraphAttribute(range, [to](appkit::ParagraphStyle& s) { s.alignment = to; }); });
}

float LCocoaEditViewImpl::getFirstLineHeadIndent(appkit::TextRange range) const
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    return paragraphs.length ? (float)ParagraphStyleAtIndex(paragraphs.location).firstLineHeadIndent : 0;
}

float LCocoaEditViewImpl::getParagraphSpaceBefore(appkit::TextRange range) const
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    return paragraphs.length ? (float)ParagraphStyleAtIndex(paragraphs.location).spaceBefore : 0;
}

float LCocoaEditViewImpl::getParagraphSpaceAfter(appkit::TextRange range) const
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    return paragraphs.length ? (float)ParagraphStyleAtIndex(paragraphs.location).spaceAfter : 0;
}

int LCocoaEditViewImpl::getAlignmentX(appkit::TextRange range) const
{
    appkit::TextRange paragraphs = ParagraphRange(range);
    if (paragraphs.length == 0)
        return 0;
    switch (ParagraphStyleAtIndex(paragraphs.location).alignment) {
    case appkit::ParagraphAlignment::Right: return 2;
    case appkit::ParagraphAlignment::Centre: return 1;
    // Left and any alignment without a number here read as 0.
    default: return 0;
    }
}

// ---- lines

std::vector<appkit::TextRange> LCocoaEditViewImpl::lineRanges() const
{
    std::u16string text = Characters();
    std::vector<appkit::TextRange> lines;
    // The ranges follow each other without gaps, and each includes the separator that ends it.
    // "a\r\nb" gives {0, 3} and {3, 1}. A separator at the very end opens no further line, so
    // "a\n" is one line and an empty text has none.
    for (size_t start = 0; start < text.size();) {
        size_t end = start;
        while (end < text.size() && !IsLineSeparator(text[end]))
            end++;
        if (end < text.size()) {
            // A carriage return and line feed end one line together.
            if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
                end++;
            end++;
        }
        lines.push_back(appkit::TextRange{start, end - start});
        start = end;
    }
    return lines;
}

uint64_t LCocoaEditViewImpl::getNumberOfLinesBasedOnLineBreaks() const
{
    return lineRanges().size();
}

uint64_t LCocoaEditViewImpl::getNumberOfLinesWrappedText() const
{
    // The empty text is answered here, so the result is 0 whatever the layout reports.
    return Length() == 0 ? 0 : NumberOfLaidOutLines();
}

uint64_t LCocoaEditViewImpl::getCharIndexOfLine(uint64_t line) const
{
    std::vector<appkit::TextRange> lines = lineRanges();
    // Lines count from 0. An unknown line gives 0, the same as the start of the first line.
    if (line >= lines.size()) {
        LDEBUGPF("Index not found");
        return 0;
    }
    return lines[line].location;
}

// Takes a character index, not a line number, and counts the separator: in "ab\ncd" index 1 gives
// 3 and index 4 gives 2. Index 5, the end of the text, lies in no line and gives 0.
uint64_t LCocoaEditViewImpl::getLineLength(uint64_t index) const
{
    for (const appkit::TextRange& line : lineRanges())
        if (index >= line.location && index < line.End())
            return line.length;
    return 0;
}

uint64_t LCocoaEditViewImpl::getLineFromCharIndex(uint64_t index) const
{
    std::vector<appkit::TextRange> lines = lineRanges();
    for (size_t n = 0; n < lines.size(); n++)
        if (index >= lines[n].location && index < lines[n].End())
            return n;
    return 0;
}

void LCocoaEditViewImpl::setLeftMargin(double left, double right)
{
    // Adds to the margins in place instead of replacing them: with a left margin of 10, a call
    // with 5 gives 15, and a second one 20.
    SetHorizontalTextMargins(LeftTextMargin() + left, RightTextMargin() + right);
}
