/*
 * Checks the conversion between RTF bytes and a QTextDocument in both directions. Hand-written RTF
 * goes through ReadRTF and is compared as plain text, then as character and paragraph formats.
 * Broken input must be refused with a reason and leave the document as it was. The last test
 * builds a document, writes it with WriteRTF, reads the bytes into a second one and compares the
 * two run by run.
 */
#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

#include "appkit/rtf_p.h"
#include "support/ui.h"

namespace {

// Skipping in SetUp keeps the test body from running, so no test here touches fonts or documents
// without a started application.
class RTFTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
};

// The character format in effect at the first occurrence of the text.
QTextCharFormat FormatAt(const QTextDocument& document, const QString& text)
{
    // The search takes the first match and ignores case, so a test's words must not occur earlier
    // inside other words.
    QTextCursor found = document.find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(const_cast<QTextDocument*>(&document));
    // A cursor reports the format of the character before it. One step past the start is therefore
    // the first matched character; at the start itself it would be the one preceding the match.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// Without this check an unset foreground would come back as black, the colour of a default brush.
// The invalid colour lets tests tell "automatic" from a real black.
QColor Foreground(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
}

// A refusal is recorded as a failure here with the reader's reason; the returned flag only lets
// the caller skip checks that would make no sense.
bool Read(const std::string& rtf, QTextDocument& document)
{
    QString reason;
    bool read = appkit::ReadRTF(QByteArray::fromStdString(rtf), document, &reason);
    EXPECT_TRUE(read) << reason.toStdString() << " in " << rtf;
    return read;
}

} // namespace

// Hand-written documents: what each holds comes out as text.
TEST_F(RTFTest, HandWrittenDocumentsGiveTheirText)
{
    struct Case {
        const char* rtf;
        const char* text;
    } cases[] = {
        {R"({\rtf1\ansi Plain {\b bold} \b0 after})", "Plain bold after"},
        // UTF-16 units with their fallback characters (a surrogate pair among them), then none.
        {R"({\rtf1\uc1 caf\u233?\u-10179?\u-8704? \uc0\u241 o})", "caf\u00e9\U0001F600 \u00f1o"},
        {R"({\rtf1\uc2 x\u8364\'80\'80y})", "x\u20ACy"},
        {R"({\rtf1 a\{b\}c\\d})", "a{b}c\\d"},
        // Control words and destinations that are not ours go, their text with them.
        {R"({\rtf1 one \foo12 two \bar-3 three{\*\unknowndest hidden} four{\stylesheet{\s0 Normal;}}})",
         "one two three four"},
        {R"({\rtf1\ansi\ansicpg1252 na\'efve \'80})", "na\u00efve \u20AC"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
        {"{\\rtf1 one\\par two\r\n\\par\nthree}", "one\ntwo\nthree"},
        // Raw bytes are skipped whole, braces among them.
        {R"({\rtf1 a{\pict\bin3 }{}}b})", "ab"},
        // Text after the document's own group is not read.
        {R"({\rtf1 inside}outside)", "inside"},
    };
    for (const Case& c : cases) {
        QTextDocument document;
        if (Read(c.rtf, document)) {
            EXPECT_EQ(document.toPlainText().toStdString(), c.text) << c.rtf;
        }
    }
}

TEST_F(RTFTest, FormattingFromTheTablesAndControlWords)
{
    QTextDocument document;
    // The colour table opens with an empty entry, which is index 0, the automatic colour; so \cf1
    // is red and \cf2 blue. \fs counts half points: 28 is 14 points, 23 is 11.5.
    ASSERT_TRUE(Read(R"({\rtf1\ansi{\fonttbl{\f0\fswiss Helvetica;}{\f1\fmodern Courier New;}})"
                     R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                     R"(\pard\qc plain {\b bold} {\i\ul it} {\cf1 red} {\cf2 blue} {\f1\fs28 mono} {\fs23 odd}\par)"
                     R"(\pard\qr right {\strike gone}\par)"
                     R"(\pard left {\cb1 marked}\cf0 auto})",
                     document));
    EXPECT_EQ(FormatAt(document, "bold").fontWeight(), QFont::Bold);
    EXPECT_NE(FormatAt(document, "plain").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatAt(document, "it").fontItalic());
    EXPECT_TRUE(FormatAt(document, "it").fontUnderline());
    EXPECT_TRUE(FormatAt(document, "gone").fontStrikeOut());
    EXPECT_EQ(Foreground(FormatAt(document, "red")), QColor(255, 0, 0));
    EXPECT_EQ(Foreground(FormatAt(document, "blue")), QColor(0, 0, 255));
    EXPECT_FALSE(Foreground(FormatAt(document, "plain")).isValid());
    // \cf0 has to leave the foreground unset, not set it to black.
    EXPECT_FALSE(Foreground(FormatAt(document, "auto")).isValid());
    EXPECT_EQ(FormatAt(document, "marked").background().color(), QColor(255, 0, 0));
    QTextCharFormat mono = FormatAt(document, "mono");
    EXPECT_EQ(mono.fontFamilies().toStringList().value(0), "Courier New");
    // 14 points are 14 pixels; a fractional size is a point size at 96 dpi.
    EXPECT_EQ(mono.intProperty(QTextFormat::FontPixelSize), 14);
    // 11.5 pixels cannot be a whole pixel size, so they are stored as 11.5 * 72 / 96 = 8.625
    // points.
    EXPECT_DOUBLE_EQ(FormatAt(document, "odd").fontPointSize(), 11.5 * 72 / 96);

    // The last paragraph has no \par of its own, and the two before it do not add an empty fourth.
    ASSERT_EQ(document.blockCount(), 3);
    EXPECT_EQ(document.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(document.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // \pard resets the paragraph: the right alignment before it must not carry over, and no
    // alignment is set at all.
    EXPECT_FALSE(document.findBlockByNumber(2).blockFormat().hasProperty(QTextFormat::BlockAlignment));
}

// Data that is not a whole document is refused with a reason; the document keeps what it held.
TEST_F(RTFTest, TruncatedOrForeignDataIsRefusedAndChangesNothing)
{
    // The first two do not start an RTF group. The others start one that is still open at the end:
    // once with a closed inner group, twice cut off in the middle of an escape.
    const char* cases[] = {
        "",
        "plain text",
        "{\\rtf1 the group never closes",
        "{\\rtf1 {\\b inner} still open",
        "{\\rtf1 ends in a control word\\",
        "{\\rtf1 ends in a hex escape\\'8",
    };
    for (const char* data : cases) {
        QTextDocument document;
        // Several rows hold readable text before the fault shows, so text put into the document as
        // it is parsed would be seen here.
        document.setPlainText("kept");
        QString reason;
        EXPECT_FALSE(appkit::ReadRTF(QByteArray(data), document, &reason)) << data;
        EXPECT_FALSE(reason.isEmpty()) << data;
        EXPECT_EQ(document.toPlainText(), "kept") << data;
    }
}

// A document written and read back is the same document: text (special characters, characters
// outside ASCII and outside the basic plane), runs and paragraphs; writing it again gives the
// same bytes.
TEST_F(RTFTest, WrittenDocumentsReadBackTheSame)
{
    QTextDocument original;
    QTextCursor cursor(&original);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat styled;
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setFontStrikeOut(true);
    styled.setForeground(QColor(200, 30, 40));
    styled.setBackground(QColor(10, 250, 0));
    QTextCharFormat font;
    font.setFontFamilies({"DejaVu Sans Mono"});
    // One run has a whole pixel size and another a fractional point size, the two forms of size
    // that the reader produces.
    font.setProperty(QTextFormat::FontPixelSize, 17);
    QTextCharFormat fractional;
    fractional.setFontPointSize(11.5 * 72 / 96);
    fractional.setForeground(QColor(200, 30, 40));

    cursor.insertText("Braces {} and \\ backslash, tab\there ", plain);
    cursor.insertText("bold", bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // insertBlock starts a new paragraph with the given alignment, so centred applies to the text
    // after it and not to the one before.
    cursor.insertBlock(centred);
    cursor.insertText(QString::fromUtf8("caf\u00e9 \u20AC \U0001F600 \u0416"), styled);
    // U+2028 is a line break inside a paragraph, the counterpart of \line.
    cursor.insertText(QString(" line") + QChar(0x2028) + "break ", font);
    cursor.insertText("odd", fractional);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    // This paragraph stays empty, so its alignment has to survive without any text to carry it.
    cursor.insertBlock(right);
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText("last", plain);

    QByteArray written = appkit::WriteRTF(original);
    QTextDocument read;
    QString reason;
    ASSERT_TRUE(appkit::ReadRTF(written, read, &reason)) << reason.toStdString();
    EXPECT_EQ(read.toPlainText(), original.toPlainText());
    // The plain text shows line breaks and paragraph ends alike as newlines, so the count is
    // needed to tell them apart. It also keeps b valid for the whole loop, which tests only a.
    ASSERT_EQ(read.blockCount(), original.blockCount());
    for (QTextBlock a = original.begin(), b = read.begin(); a.isValid(); a = a.next(), b = b.next()) {
        EXPECT_EQ(a.blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                  b.blockFormat().alignment() & Qt::AlignHorizontal_Mask)
            << a.text().toStdString();
        QTextBlock::iterator i = a.begin();
        QTextBlock::iterator j = b.begin();
        // Runs are compared in pairs up to the end of the shorter list; the check after the loop
        // catches runs that were split, merged or lost.
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            QTextFragment x = i.fragment();
            QTextFragment y = j.fragment();
            EXPECT_EQ(x.text(), y.text());
            EXPECT_EQ(x.charFormat().fontWeight(), y.charFormat().fontWeight()) << x.text().toStdString();
            EXPECT_EQ(x.charFormat().fontItalic(), y.charFormat().fontItalic());
            EXPECT_EQ(x.charFormat().fontUnderline(), y.charFormat().fontUnderline());
            EXPECT_EQ(x.charFormat().fontStrikeOut(), y.charFormat().fontStrikeOut());
            EXPECT_EQ(Foreground(x.charFormat()), Foreground(y.charFormat()));
            EXPECT_EQ(x.charFormat().background(), y.charFormat().background());
            EXPECT_EQ(x.charFormat().fontFamilies(), y.charFormat().fontFamilies());
            // Compared as raw properties, so a size that is unset on one side and set on the other
            // also counts as a difference.
            EXPECT_EQ(x.charFormat().property(QTextFormat::FontPixelSize),
                      y.charFormat().property(QTextFormat::FontPixelSize));
            EXPECT_DOUBLE_EQ(x.charFormat().fontPointSize(), y.charFormat().fontPointSize());
        }
        EXPECT_TRUE(i.atEnd() && j.atEnd()) << a.text().toStdString();
    }
    // The second writing starts from what was read, so it also catches differences the comparison
    // above does not look at.
    EXPECT_EQ(appkit::WriteRTF(read), written);
}
