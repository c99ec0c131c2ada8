/*
 * Converts between RTF bytes and a QTextDocument. Reading goes in two stages: Reader walks the
 * bytes once, keeping a stack of group states, and collects paragraphs made of equally formatted
 * runs; Fill then puts them into the document. Writing goes over the document twice, first to
 * collect the font families and colours for the tables at the head, then to write the text, which
 * refers to those tables by index. Both directions share the size rule of SetHalfPoints and
 * HalfPoints.
 */
#include "rtf_p.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace appkit {

namespace {

// Code page 1252 for the bytes 0x80 to 0x9F (above them it is Latin-1); 0 where it has no
// character.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QChar FromCp1252(unsigned char byte)
{
    // Byte 0x93 takes entry 0x13 of the table; a byte whose entry is 0, such as 0x81, becomes the
    // replacement character rather than a NUL in the text.
    if (byte >= 0x80 && byte < 0xA0) {
        char16_t c = kCp1252High[byte - 0x80];
        return c ? QChar(c) : QChar(QChar::ReplacementCharacter);
    }
    return QChar(byte);
}

// Sizes are half points in RTF: whole sizes become pixel sizes, others point sizes at 96 dpi.
void SetHalfPoints(QTextCharFormat& format, long halfPoints)
{
    // Both properties are cleared first, so a format never carries a pixel size and a point size
    // together. Zero or a negative size leaves neither, which means the default size.
    format.clearProperty(QTextFormat::FontPixelSize);
    format.clearProperty(QTextFormat::FontPointSize);
    if (halfPoints <= 0)
        return;
    // \fs24 becomes 12 pixels; \fs25 is 12.5 pixels, stored as 12.5 * 72 / 96 = 9.375 points.
    if (halfPoints % 2 == 0)
        format.setProperty(QTextFormat::FontPixelSize, (int)(halfPoints / 2));
    else
        format.setFontPointSize(halfPoints / 2.0 * 72 / 96);
}

// The inverse of SetHalfPoints: 12 pixels give 24, and 9.375 points give 9.375 * 96 / 72 * 2 = 25.
// 0 means that the format sets no size, and WriteRTF then writes no \fs.
long HalfPoints(const QTextCharFormat& format)
{
    if (format.hasProperty(QTextFormat::FontPixelSize))
        return format.intProperty(QTextFormat::FontPixelSize) * 2;
    if (format.hasProperty(QTextFormat::FontPointSize))
        return std::lround(format.fontPointSize() * 96 / 72 * 2);
    return 0;
}

QString FamilyOf(const QTextCharFormat& format)
{
    if (!format.hasProperty(QTextFormat::FontFamilies))
        return QString();
    // The first family stands for the whole list; value(0) gives an empty string when the list is
    // empty.
    return format.fontFamilies().toStringList().value(0);
}

// A colour the format sets through the brush property, or an invalid one.
QColor BrushColor(const QTextCharFormat& format, int property)
{
    if (!format.hasProperty(property))
        return QColor();
    QBrush brush = format.brushProperty(property);
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

struct Run {
    QString text;
    QTextCharFormat format;
};

// aligned tells an explicit left alignment from none at all: Fill leaves the block's alignment
// property unset when it is false.
struct Paragraph {
    bool aligned = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    std::vector<Run> runs;
};

// Where the characters of the current group go: into paragraphs, into a font's name, into the
// colour table (where just the ";" counts), or nowhere.
enum class Destination { Text, FontTable, ColorTable, Skip };

// What an opening brace saves and its closing brace restores. Formatting, alignment or a
// destination set inside a group therefore ends with it, while the font and colour tables live in
// Reader and outlast their groups.
struct GroupState {
    Destination destination = Destination::Text;
    QTextCharFormat format;
    bool aligned = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Fallback characters that follow a \uN.
    long unicodeSkip = 1;
};

// Groups whose content is never text.
const char* const kSkippedDestinations[] = {
    "stylesheet", "info",     "pict",       "header",    "headerl",     "headerr",   "headerf",  "footer",
    "footerl",    "footerr",  "footerf",    "footnote",  "listtable",   "listoverridetable", "rsidtbl",
    "generator",  "xmlnsdecl", "object",   "themedata", "colorschememapping", "latentstyles", "datastore",
    "filetbl",    "revtbl",   "author",     "operator",  "title",       "subject",   "keywords", "comment",
    "doccomm",    "fldinst",  "nonshppict", "bkmkstart", "bkmkend",     "pntext",    "pntxta",   "pntxtb"};

struct NamedCharacter {
    const char* word;
    char16_t character;
};

const NamedCharacter kNamedCharacters[] = {
    {"line", 0x2028},    {"tab", u'\t'},      {"emdash", 0x2014},    {"endash", 0x2013},
    {"bullet", 0x2022},  {"lquote", 0x2018},  {"rquote", 0x2019},    {"ldblquote", 0x201C},
    {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
};

// Used for one Read() call: the position, tables and group stack are not reset between calls. It
// holds a reference to the bytes, which must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data(bytes) {}

    bool Read(std::vector<Paragraph>& out, QString& reason)
    {
        int start = 0;
        if (data.startsWith("\xEF\xBB\xBF"))
            start = 3;
        while (start < data.size() && isspace((unsigned char)data[start]))
            start++;
        if (data.mid(start, 5) != "{\\rtf") {
            reason = "the data does not begin with {\\rtf";
            return false;
        }
        // There is always a last paragraph for Character() to append to; \par closes it and opens
        // the next, so n of them make n + 1 paragraphs.
        paragraphs.assign(1, Paragraph());
        at = start;
        while (at < data.size()) {
            char c = data[at++];
            if (c == '{') {
                skipping = 0;
                stack.push_back(state);
            } else if (c == '}') {
                skipping = 0;
                if (stack.empty())
                    break;
                state = stack.back();
                stack.pop_back();
                if (stack.empty()) {
                    // The document's own group is closed: what follows is not read.
                    out = std::move(paragraphs);
                    return true;
                }
            } else if (c == '\\') {
                if (!ControlWord(reason))
                    return false;
            } else if (c == '\r' || c == '\n' || c == 0) {
                // Line ends of the file are not text.
            } else if (skipping > 0) {
                // Tested after the line ends, which therefore do not count as fallback characters.
                skipping--;
            } else if (c == '\t') {
                Character(QChar(u'\t'), true);
            } else {
                Character(FromCp1252((unsigned char)c), true);
            }
        }
        reason = "the data ends before the document's groups are closed";
        return false;
    }

private:
    // After a backslash: a control symbol or a control word with its parameter.
    bool ControlWord(QString& reason)
    {
        if (at >= data.size()) {
            reason = "the data ends inside a control word";
            return false;
        }
        char c = data[at];
        if (!isalpha((unsigned char)c)) {
            at++;
            return ControlSymbol(c, reason);
        }
        QByteArray word;
        // Letters beyond the 32nd are consumed but dropped, so an overlong word cannot leave its
        // tail behind as text.
        while (at < data.size() && isalpha((unsigned char)data[at]) && word.size() < 32)
            word += data[at++];
        while (at < data.size() && isalpha((unsigned char)data[at]))
            at++;
        bool hasParameter = false;
        bool negative = false;
        long parameter = 0;
        if (at < data.size() && data[at] == '-') {
            negative = true;
            at++;
        }
        int digits = 0;
        while (at < data.size() && isdigit((unsigned char)data[at])) {
            // Parameters are 16- or 32-bit numbers: more digits change nothing.
            if (digits++ < 10)
                parameter = std::min(parameter * 10 + (data[at] - '0'), 2147483647L);
            hasParameter = true;
            at++;
        }
        if (negative)
            parameter = -parameter;
        // One space after a control word is its delimiter and not text; a second space would be
        // text.
        if (at < data.size() && data[at] == ' ')
            at++;
        // Handled before the fallback count and the destination check, because the raw bytes have
        // to be stepped over even in a skipped group. The length is clamped to what is left, so an
        // overlong one ends in the "groups are closed" error and not in a read past the data.
        if (word == "bin") {
            // Raw bytes (of a picture, say): never text, never braces.
            at += (int)std::clamp(parameter, 0L, (long)(data.size() - at));
            return true;
        }
        // A whole control word, parameter included, counts as one fallback character and has no
        // effect.
        if (skipping > 0) {
            skipping--;
            return true;
        }
        Word(word, hasParameter, parameter);
        return true;
    }

    bool ControlSymbol(char c, QString& reason)
    {
        // \'hh is one byte in hexadecimal. Both digits are consumed even if they do not parse, in
        // which case no character is added.
        if (c == '\'') {
            if (at + 2 > data.size()) {
                reason = "the data ends inside a control word";
                return false;
            }
            bool ok = false;
            int byte = data.mid(at, 2).toInt(&ok, 16);
            at += 2;
            if (skipping > 0) {
                skipping--;
                return true;
            }
            // Passed as not literal, so \'3b, a semicolon, inside a font's name does not end the
            // table entry.
            if (ok)
                Character(FromCp1252((unsigned char)byte), false);
            return true;
        }
        if (skipping > 0) {
            skipping--;
            return true;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Character(QChar(c), false);
            break;
        case '~':
            Character(QChar(0x00A0), false);
            break;
        case '-':
            Character(QChar(0x00AD), false);
            break;
        case '_':
            Character(QChar(0x2011), false);
            break;
        case '*':
            // Sets the rest of this group to be skipped. Word() tests for Skip before anything
            // else, so even a destination it knows, such as \fonttbl, stays ignored after \*.
            state.destination = Destination::Skip;
            break;
        // A backslash before a line end means \par. For "\r\n" the "\r" makes the paragraph, and
        // Read() then ignores the "\n".
        case '\r':
        case '\n':
            NewParagraph();
            break;
        default:
            break;
        }
        return true;
    }

    void Word(const QByteArray& word, bool hasParameter, long parameter)
    {
        // Groups nested in a skipped one inherit Skip from the saved state, so no word in them can
        // switch back to text; the closing brace does that.
        if (state.destination == Destination::Skip)
            return;
        if (word == "fonttbl") {
            state.destination = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            state.destination = Destination::ColorTable;
            colors.clear();
            ResetComponents();
            return;
        }
        for (const char* skipped : kSkippedDestinations)
            if (word == skipped) {
                state.destination = Destination::Skip;
                return;
            }
        if (word == "uc") {
            state.unicodeSkip = std::max(0L, parameter);
            return;
        }
        if (word == "u") {
            Character(QChar((char16_t)(parameter & 0xFFFF)), false);
            skipping = state.unicodeSkip;
            return;
        }
        if (state.destination == Destination::FontTable) {
            if (word == "f") {
                // Opens an entry; the name is collected by Character() until a literal ";". Other
                // words of the font table, such as \fnil, are ignored.
                fontEntry = parameter;
                fontName.clear();
            }
            return;
        }
        if (state.destination == Destination::ColorTable) {
            int value = (int)std::clamp(parameter, 0L, 255L);
            if (word == "red")
                red = value;
            else if (word == "green")
                green = value;
            else if (word == "blue")
                blue = value;
            else
                return;
            // Tells black given as \red0\green0\blue0 from an entry with no components, which
            // stands for the default colour.
            componentSeen = true;
            return;
        }
        TextWord(word, hasParameter, parameter);
    }

    // Control words of the text: characters, paragraphs and formatting.
    void TextWord(const QByteArray& word, bool hasParameter, long parameter)
    {
        // A bare \b and \b1 switch on, \b0 switches off.
        bool on = !hasParameter || parameter != 0;
        QTextCharFormat& format = state.format;
        for (const NamedCharacter& named : kNamedCharacters)
            if (word == named.word) {
                Character(QChar(named.character), false);
                return;
            }
        if (word == "par") {
            NewParagraph();
        } else if (word == "plain") {
            format = QTextCharFormat();
        } else if (word == "b") {
            // For \b0 the property is cleared in the end and not left at Normal. The same holds
            // for the other switches: the format then equals one that never had the property, so
            // Character() does not split the runs.
            format.setFontWeight(on ? QFont::Bold : QFont::Normal);
            if (!on)
                format.clearProperty(QTextFormat::FontWeight);
        } else if (word == "i") {
            if (on)
                format.setFontItalic(true);
            else
                format.clearProperty(QTextFormat::FontItalic);
        } else if (word == "ul") {
            if (on)
                format.setFontUnderline(true);
            else
                format.clearProperty(QTextFormat::TextUnderlineStyle);
        } else if (word == "ulnone") {
            format.clearProperty(QTextFormat::TextUnderlineStyle);
        } else if (word == "strike") {
            if (on)
                format.setFontStrikeOut(true);
            else
                format.clearProperty(QTextFormat::FontStrikeOut);
        } else if (word == "f") {
            // A number missing from the table, or one with an empty name, leaves the family as it
            // was.
            auto found = fonts.find(parameter);
            if (found != fonts.end() && !found->second.isEmpty())
                format.setFontFamilies({found->second});
        } else if (word == "fs") {
            SetHalfPoints(format, parameter);
        } else if (word == "cf") {
            SetColor(format, QTextFormat::ForegroundBrush, parameter);
        } else if (word == "cb" || word == "highlight") {
            SetColor(format, QTextFormat::BackgroundBrush, parameter);
        } else if (word == "pard") {
            // Without \pard an alignment carries on into the following paragraphs, since
            // NewParagraph() leaves the state alone.
            state.aligned = false;
            state.alignment = Qt::AlignLeft;
        } else if (word == "ql" || word == "qc" || word == "qr" || word == "qj") {
            state.aligned = true;
            state.alignment = word == "qc"   ? Qt::AlignHCenter
                              : word == "qr" ? Qt::AlignRight
                              : word == "qj" ? Qt::AlignJustify
                                             : Qt::AlignLeft;
        }
        // Any other word is not ours: skipped with its parameter.
    }

    // Index 0 of the colour table (or any missing entry) is the default colour.
    void SetColor(QTextCharFormat& format, int property, long index)
    {
        if (index > 0 && index < (long)colors.size() && colors[(size_t)index].isValid())
            format.setProperty(property, QBrush(colors[(size_t)index]));
        else
            format.clearProperty(property);
    }

    void ResetComponents()
    {
        red = green = blue = 0;
        componentSeen = false;
    }

    // literal: the character stood in the data as it is (only such a ";" ends a table entry).
    void Character(QChar c, bool literal)
    {
        switch (state.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            // For "{\f0\fnil Arial;}" this stores "Arial" under 0. fontEntry goes back to -1, so a
            // stray ";" with no \f before it stores nothing.
            if (literal && c == u';') {
                if (fontEntry >= 0)
                    fonts[fontEntry] = fontName.trimmed();
                fontName.clear();
                fontEntry = -1;
            } else {
                fontName += c;
            }
            return;
        case Destination::ColorTable:
            if (literal && c == u';') {
                // The position in the list is the index that \cf and \cb use. After
                // "\colortbl;\red255;" entry 0 is invalid, the default, and entry 1 is red.
                colors.push_back(componentSeen ? QColor(red, green, blue) : QColor());
                ResetComponents();
            }
            return;
        case Destination::Text:
            break;
        }
        Paragraph& paragraph = paragraphs.back();
        // Written again with each character, so the alignment in force at the paragraph's last
        // character or at its \par wins.
        paragraph.aligned = state.aligned;
        paragraph.alignment = state.alignment;
        // A new run starts when the format differs from the last run's; words that change nothing
        // in effect do not split the text.
        if (paragraph.runs.empty() || paragraph.runs.back().format != state.format)
            paragraph.runs.push_back(Run{QString(), state.format});
        paragraph.runs.back().text += c;
    }

    void NewParagraph()
    {
        if (state.destination != Destination::Text)
            return;
        Paragraph& ended = paragraphs.back();
        // An empty paragraph has no characters to set its alignment, so it is taken here.
        ended.aligned = state.aligned;
        ended.alignment = state.alignment;
        paragraphs.push_back(Paragraph());
    }

    const QByteArray& data;
    int at = 0;
    std::vector<GroupState> stack;
    GroupState state;
    long skipping = 0;
    std::map<long, QString> fonts;
    long fontEntry = -1;
    QString fontName;
    std::vector<QColor> colors;
    int red = 0;
    int green = 0;
    int blue = 0;
    bool componentSeen = false;
    std::vector<Paragraph> paragraphs;
};

void Fill(QTextDocument& document, const std::vector<Paragraph>& paragraphs)
{
    // Leaves one empty block, which takes the first paragraph; that is why insertBlock() is called
    // from the second on.
    document.clear();
    QTextCursor cursor(&document);
    for (size_t i = 0; i < paragraphs.size(); i++) {
        const Paragraph& paragraph = paragraphs[i];
        // The default formats keep a new block from inheriting the alignment and character format
        // of the one before.
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        if (paragraph.aligned) {
            QTextBlockFormat block = cursor.blockFormat();
            block.setAlignment(paragraph.alignment);
            cursor.setBlockFormat(block);
        }
        for (const Run& run : paragraph.runs)
            cursor.insertText(run.text, run.format);
    }
}

// Text with RTF's escapes: the three special characters, tabs and line breaks by name, and
// everything outside printable ASCII as a UTF-16 unit with a "?" for readers that know no
// Unicode.
void AppendEscaped(QByteArray& out, const QString& text)
{
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += (char)c;
        } else if (c == u'\t') {
            // The space ends the control word; without it a following letter would be read as part
            // of the word. The reader takes it as the delimiter.
            out += "\\tab ";
        } else if (c == 0x2028) {
            out += "\\line ";
        } else if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            out += "\\u" + QByteArray::number((int)(int16_t)c) + "?";
        }
    }
}

// Gives the colour's position and appends it if it is new. Positions do not change afterwards, so
// an index handed out stays valid.
int IndexIn(std::vector<QColor>& colors, const QColor& color)
{
    for (size_t i = 0; i < colors.size(); i++)
        if (colors[i].rgba() == color.rgba())
            return (int)i;
    colors.push_back(color);
    return (int)colors.size() - 1;
}

} // namespace

bool ReadRTF(const QByteArray& rtf, QTextDocument& document, QString* reason)
{
    std::vector<Paragraph> paragraphs;
    QString why;
    // Nothing is written to the document until the whole input has been read, so a failure half
    // way leaves it as it was.
    Reader reader(rtf);
    if (!reader.Read(paragraphs, why)) {
        if (reason)
            *reason = why;
        return false;
    }
    Fill(document, paragraphs);
    return true;
}

QByteArray WriteRTF(const QTextDocument& document)
{
    QStringList families;
    std::vector<QColor> colors;
    // The tables stand before the text that refers to them, so they are collected in a pass of
    // their own. The second pass has to derive families and colours in the same way; it then finds
    // each one already listed and appends nothing.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            QString family = FamilyOf(format);
            if (!family.isEmpty() && !families.contains(family))
                families.append(family);
            for (int property : {(int)QTextFormat::ForegroundBrush, (int)QTextFormat::BackgroundBrush}) {
                QColor color = BrushColor(format, property);
                if (color.isValid())
                    IndexIn(colors, color);
            }
        }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1";
    if (!families.isEmpty()) {
        out += "{\\fonttbl";
        for (int i = 0; i < families.size(); i++) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil ";
            AppendEscaped(out, families[i]);
            out += ";}";
        }
        out += "}";
    }
    if (!colors.empty()) {
        // The ";" right after \colortbl is the empty entry 0, the default colour. The collected
        // colours thus start at 1, and the text adds 1 to what IndexIn() returns.
        out += "\n{\\colortbl;";
        for (const QColor& color : colors)
            out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) +
                   "\\blue" + QByteArray::number(color.blue()) + ";";
        out += "}";
    }
    out += "\n";
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // \par stands between blocks, not after the last, since the reader would make an extra
        // empty paragraph of a final one.
        if (block != document.begin())
            out += "\\par\n";
        // Cancels the alignment of the block before, which would otherwise carry over.
        out += "\\pard";
        QTextBlockFormat blockFormat = block.blockFormat();
        // A block that sets no alignment gets no word for it, so reading it back leaves the
        // property unset as well.
        if (blockFormat.hasProperty(QTextFormat::BlockAlignment)) {
            Qt::Alignment alignment = blockFormat.alignment() & Qt::AlignHorizontal_Mask;
            out += alignment & Qt::AlignHCenter ? "\\qc"
                   : alignment & Qt::AlignRight ? "\\qr"
                   : alignment & Qt::AlignJustify ? "\\qj"
                                                  : "\\ql";
        }
        out += " ";
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            QByteArray words;
            QString family = FamilyOf(format);
            if (!family.isEmpty())
                words += "\\f" + QByteArray::number(families.indexOf(family));
            if (long halfPoints = HalfPoints(format))
                words += "\\fs" + QByteArray::number((qlonglong)halfPoints);
            // RTF's \b has no degrees: any weight above Normal is written as bold.
            if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > QFont::Normal)
                words += "\\b";
            if (format.fontItalic())
                words += "\\i";
            if (format.fontUnderline())
                words += "\\ul";
            if (format.fontStrikeOut())
                words += "\\strike";
            QColor foreground = BrushColor(format, QTextFormat::ForegroundBrush);
            if (foreground.isValid())
                words += "\\cf" + QByteArray::number(IndexIn(colors, foreground) + 1);
            QColor background = BrushColor(format, QTextFormat::BackgroundBrush);
            if (background.isValid())
                words += "\\cb" + QByteArray::number(IndexIn(colors, background) + 1);
            // Each fragment is a group of its own, so its formatting ends at the brace and no
            // switching-off words are needed. Bold text "Hi" at 12 pixels becomes "{\fs24\b Hi}".
            out += "{" + words;
            // The space delimits the last control word. With no words before it, it would be read
            // as text.
            if (!words.isEmpty())
                out += " ";
            AppendEscaped(out, fragment.text());
            out += "}";
        }
    }
    out += "}\n";
    return out;
}

} // namespace appkit
