#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lxml.h"
#include "kitbase/unix/lfileref.h"
#include "support/childprocess.h"
#include "support/damagedfiles.h"
#include "support/forkedchild.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

struct Loaded {
    std::string error;
    std::string compact;
};

Loaded Load(const std::string& text)
{
    LXMLDocument document;
    char error[LSTR];
    EXPECT_EQ(document.LoadFromBuffer(text.c_str(), error), LPROCESS_COMPLETE);
    LStringLongTemplate<char> out;
    document.SaveToBuffer(out);
    return {error, out.c_str()};
}

// The text of the first child of the document's first element.
std::string FirstText(const std::string& xml)
{
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(xml.c_str(), error);
    const LXMLElement* first = document.listChildren.pHead;
    if (!first || !first->listChildren.pHead || !first->listChildren.pHead->GetText())
        return "<none>";
    return first->listChildren.pHead->GetText();
}

std::string Formatted(const LXMLDocument& document)
{
    std::string path = ScratchPath("formatted.xml");
    {
        LWriteFile file(path.c_str());
        EXPECT_TRUE(document.SaveToFileFormatted(file));
    }
    return ReadWholeFile(path);
}

std::string Compact(const LXMLDocument& document)
{
    LStringLongTemplate<char> out;
    document.SaveToBuffer(out);
    return out.c_str();
}

bool IsBlank(const char* text)
{
    for (; text && *text; text++)
        if (!strchr(" \t\n\r", *text))
            return false;
    return true;
}

// The document a tree stands for: names, attributes, text. Blank text among elements without
// other text is indentation, which the writer renders its own way; in mixed content (text among
// elements) every character of the text counts.
std::string Describe(const LXMLElement& e, bool inMixed)
{
    std::string out;
    if (!e.szName)
        return "\"" + std::string(e.szText ? e.szText : "") + "\"";
    out = "<" + std::string(e.szName);
    for (auto* node = e.htAttributes.rbtree.GetFirst(); node; node = e.htAttributes.rbtree.GetNext(node))
        out += " " + std::string(node->key.c_str()) + "=\"" + node->value->c_str() + "\"";
    bool mixed = inMixed;
    for (const LXMLElement* c = e.listChildren.pHead; c; c = LList<LXMLElement>::NextOf(c))
        mixed = mixed || (!c->szName && !IsBlank(c->szText));
    out += ">";
    for (const LXMLElement* c = e.listChildren.pHead; c; c = LList<LXMLElement>::NextOf(c))
        if (c->szName || mixed || e.szName[0] == '!' || !IsBlank(c->szText))
            out += Describe(*c, mixed);
    return out + "</>";
}

std::string Describe(const LXMLDocument& document)
{
    bool mixed = false;
    for (const LXMLElement* c = document.listChildren.pHead; c; c = LList<LXMLElement>::NextOf(c))
        mixed = mixed || (!c->szName && !IsBlank(c->szText));
    std::string out;
    for (const LXMLElement* c = document.listChildren.pHead; c; c = LList<LXMLElement>::NextOf(c))
        if (c->szName || mixed || !IsBlank(c->szText))
            out += Describe(*c, mixed);
    return out;
}

// Loads text; when it loads without error, what either writer makes of it loads again without
// error into the same document.
std::string ExpectSavedFormsLoadTheSame(const std::string& text)
{
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(text.c_str(), error);
    if (error[0])
        return error;
    for (const std::string& saved : {Compact(document), Formatted(document)}) {
        LXMLDocument again;
        char againError[LSTR];
        again.LoadFromBuffer(saved.c_str(), againError);
        EXPECT_STREQ(againError, "") << text << " saved as " << saved;
        EXPECT_EQ(Describe(again), Describe(document)) << text << " saved as " << saved;
    }
    return "";
}

} // namespace

TEST(XML, SelfTestPasses)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestXML"), ::testing::IsEmpty());
}

TEST(XML, ErrorsWithTheirLineAndColumn)
{
    const std::string unterminated = ". Check you have terminated your element properly.";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"<a><b></a>", "Ln 1, Col 11: Element <b> should be terminated with </b>, was with a" + unterminated},
        {"<a>", "Ln 1, Col 4: (EOF) Element <a> should be terminated with </a>" + unterminated},
        {"<a", "Ln 1, Col 3: Etiqueta <a> no tiene un cierre '>'"},
        {"< b>", "Ln 1, Col 3: Extraviado < sin nombre. Use &lt; en lugar de < de ser apropiado."},
        {"<a/></x>", "Ln 1, Col 9: Misplaced </x> which does not match a <x>."},
        {"<a>& x</a>", "Ln 1, Col 6: Las cadenas que comienzan con un signo (&) deben terminar con punto y coma (;). "
                       "Reemplace el '&' con '&amp;' o añada un ';' al final de la cadena de control."},
        // CR LF, LF CR, CR and LF are one line break each.
        {"<a>\r\n\n\r\r<b>", "Ln 4, Col 4: (EOF) Element <b> should be terminated with </b>" + unterminated},
        // Only the first error is kept.
        {"<a>&x y;</a></b>", "Ln 1, Col 7: Las cadenas que comienzan con un signo (&) deben terminar con punto y "
                             "coma (;). Reemplace el '&' con '&amp;' o añada un ';' al final de la cadena de "
                             "control."},
        {"<!-- open", "Ln 1, Col 10: (EOF) Element <!--> should be terminated with </!-->" + unterminated},
        {"<r><![CDATA[x]]", "Ln 1, Col 16: (EOF) Element <![CDATA[> should be terminated with </![CDATA[>" +
                                unterminated},
        {"<a b=\"x", "Ln 1, Col 8: Etiqueta <a> no tiene un cierre '>'"},
        {"<a>ok</a>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.text).error, c.error) << c.text;
}

TEST(XML, WrongEndTagKeepsWhatWasRead)
{
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer("<a><b></a>", error);
    const LXMLElement* a = document.GetElement("a");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->GetElement("b"), nullptr);
}

TEST(XML, Entities)
{
    struct Case {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<a>x &amp; y</a>", "x & y"},
        {"<a>&lt;&gt;&quot;&apos;</a>", "<>\"'"},
        {"<a>&#65;</a>", "A"},
        {"<a>&#x20AC;</a>", "\xE2\x82\xAC"},
        {"<a>&#x20ac;</a>", "\xE2\x82\xAC"},
        // Above U+FFFF the code point is kept whole.
        {"<a>&#x1F600;</a>", "\xF0\x9F\x98\x80"},
        {"<a>&#128512;</a>", "\xF0\x9F\x98\x80"},
        {"<a>&#x10FFFF;</a>", "\xF4\x8F\xBF\xBF"},
        // Past the last code point, or a surrogate half: the replacement character.
        {"<a>&#x110000;</a>", "\xEF\xBF\xBD"},
        {"<a>&#99999999999999999999;</a>", "\xEF\xBF\xBD"},
        {"<a>&#xD800;</a>", "\xEF\xBF\xBD"},
        {"<a>x&#0;y</a>", "xy"},
        {"<a>&foo;</a>", "&"},
        {"<a>& x</a>", "x"},
        {"<a>&abcdefghijklmnopqrstuvwxyz;</a>", "yz;"},
        {"<a>\xF0\x9F\x98\x80</a>", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstText(c.xml), c.text) << c.xml;

    TraceCapture capture;
    FirstText("<a>&foo;</a>");
    EXPECT_TRUE(capture.Contains("invalid amp character: foo"));
    EXPECT_EQ(Load("<a>x &amp; y</a>").compact, "<a>x &amp; y</a>\n");
}

TEST(XML, CharactersAboveTheBasicPlaneSurviveAReadAndAWrite)
{
    Loaded first = Load("<a v=\"&#x1F600;\xF0\x9F\x8E\xB5\">&#x1F3B5;</a>");
    EXPECT_EQ(first.compact, "<a v=\"\xF0\x9F\x98\x80\xF0\x9F\x8E\xB5\">\xF0\x9F\x8E\xB5</a>\n");
    EXPECT_EQ(Load(first.compact).compact, first.compact);
}

TEST(XML, AttributesAreWrittenSortedAndEscaped)
{
    EXPECT_EQ(Load("<e z=\"1\" a=\"2\"/>").compact, "<e a=\"2\" z=\"1\"/>");
    EXPECT_EQ(Load("<e v='a\"b' w=\"&lt;&amp;&gt;\"/>").compact, "<e v=\"a&quot;b\" w=\"&lt;&amp;&gt;\"/>");
    // Unquoted and quoted stretches join; a blank before '=' is allowed.
    EXPECT_EQ(Load("<e a=\"x\"y b =c/>").compact, "<e a=\"xy\" b=\"c\"/>");
    EXPECT_EQ(Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").compact,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

TEST(XML, FormattedOutput)
{
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer("<r><s><i v=\"1\"/></s></r>", error);
    EXPECT_EQ(Formatted(document), "<r>\n\t<s>\n\t\t<i v=\"1\"/>\n\t</s>\n</r>\n");

    // Text content stays on the element's line; line breaks in it are single LFs.
    document.LoadFromBuffer("<r><t>a\r\nb</t><!--c--></r>", error);
    EXPECT_EQ(Formatted(document), "<r>\n\t<t>a\nb</t>\n\t<!--c-->\n</r>\n");
}

// No white space is added inside mixed content: text among elements comes back byte for byte,
// blanks between two elements included, and python's parser reads the same text from it.
TEST(XML, MixedContentKeepsItsText)
{
    struct Case {
        const char* text;
        const char* compact;
        const char* formatted;
        const char* itertext;
    } cases[] = {
        {"<p>Hello <b>big</b> world</p>", "<p>Hello <b>big</b> world</p>\n", "<p>Hello <b>big</b> world</p>\n",
         "Hello big world"},
        {"<r><p>a <b>x</b> <i>y</i>!</p></r>", "<r><p>a <b>x</b> <i>y</i>!</p>\n</r>\n",
         "<r>\n\t<p>a <b>x</b> <i>y</i>!</p>\n</r>\n", "a x y!\n"},
        {"<p>Hi <span><b>x</b><i/></span>\n  and <!--c-->more</p>", "<p>Hi <span><b>x</b><i/></span>\n  and <!--c-->more</p>\n",
         "<p>Hi <span><b>x</b><i/></span>\n  and <!--c-->more</p>\n", "Hi x\n  and more"},
    };
    for (const Case& c : cases) {
        LXMLDocument document;
        char error[LSTR];
        document.LoadFromBuffer(c.text, error);
        ASSERT_STREQ(error, "") << c.text;
        EXPECT_EQ(Compact(document), c.compact);
        EXPECT_EQ(Formatted(document), c.formatted);
        LXMLDocument again;
        again.LoadFromBuffer(c.compact, error);
        EXPECT_EQ(Compact(again), c.compact);

        std::string path = ScratchPath("mixed.xml");
        std::string out = ScratchPath("mixed.txt");
        WriteWholeFile(path, c.compact);
        ChildResult r = RunProgram({"python3", "-c",
                                    "import sys, xml.etree.ElementTree as ET\n"
                                    "open(sys.argv[2], 'w', encoding='utf-8').write(''.join(ET.parse(sys.argv[1])"
                                    ".getroot().itertext()))\n",
                                    path, out});
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
        EXPECT_EQ(ReadWholeFile(out), c.itertext);
    }
}

// What the loader takes in, it writes so that it loads again to the same document; markup its
// writers could not give back is refused with an error.
TEST(XML, WhatLoadsIsWrittenSoThatItLoadsTheSame)
{
    const std::string stray = "Extraviado < sin nombre. Use &lt; en lugar de < de ser apropiado.";
    struct Case {
        std::string text;
        std::string error; // empty: loads, and loads the same again
    } cases[] = {
        // Names that are not names.
        {"<&amp;/>", "Ln 1, Col 8: " + stray},
        {"<a&lt;b/>", "Ln 1, Col 9: " + stray},
        {"<\"a b\"/>", "Ln 1, Col 8: " + stray},
        {"<r><x&#62;y/></r>", "Ln 1, Col 13: " + stray},
        {"<a \"b c\"=\"1\"/>", "Ln 1, Col 14: Etiqueta <a> no tiene un cierre '>'"},
        {"<a ='1'/>", "Ln 1, Col 9: Etiqueta <a> no tiene un cierre '>'"},
        {"<a ![CDATA[=\"1\"/>", "Ln 1, Col 12: Etiqueta <a> no tiene un cierre '>'"},
        // Instructions: the '?' before the '>' closes them; one without a target is refused.
        {":<?>[", "Ln 1, Col 5: " + stray},
        {"<?>", "Ln 1, Col 4: " + stray},
        {"<?a?>", ""},
        {"<?a b?>", ""},
        {"<?xml version=\"1.0\" ?>", ""},
        {"<?xml version=1.0?>", ""},
        {"<?xml version=\"1.0\">", ""},
        {"<?xml version=\"1.0\"", "Ln 1, Col 20: Etiqueta <?xml> no tiene un cierre '>'"},
        {"<!DOCTYPE x", "Ln 1, Col 12: (EOF) Element <!DOCTYPE> should be terminated with </!DOCTYPE>. Check you have "
                        "terminated your element properly."},
        // Values and text keep what they hold.
        {"<a b=\"why?\"/>", ""},
        {"<a b=\"x&#13;y\">p&#13;&#10;q</a>", ""},
        {"<a b=\"1\n2\t3\"/>", ""},
        {"<a>Hello <b>big</b> world</a>", ""},
        {"text<a/>more", ""},
        {"<r>\n  <a/>\n  <b>t</b>\n</r>\n", ""},
        {"<!--c--><![CDATA[<x>]]><!DOCTYPE r [<!ENTITY e \"x\">]><r/>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpectSavedFormsLoadTheSame(c.text), c.error) << c.text;

    // A '?' in an element's attribute value is its own; in an instruction the last one closes it.
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer("<a b=\"why?\"/><?p q=\"r?\"?>", error);
    EXPECT_STREQ(document.GetElement("a")->htAttributes.GetParm("b", ""), "why?");
    EXPECT_STREQ(document.GetElement("?p")->htAttributes.GetParm("q", ""), "r?");
    EXPECT_EQ(Compact(document), "<a b=\"why?\"/><?p q=\"r?\"?>");
    document.LoadFromBuffer("<a b=\"x&#13;y\">p&#13;&#10;q</a>", error);
    EXPECT_STREQ(document.GetElement("a")->htAttributes.GetParm("b", ""), "x\ry");
    EXPECT_EQ(Compact(document), "<a b=\"x&#13;y\">p&#13;\nq</a>\n");

    // Random markup: whatever loads without error loads the same from either writer's text.
    const char* pieces[] = {"<", ">", "/", "!--", "-->", "![CDATA[", "]]>", "!DOCTYPE", "?", "=", "\"", "'", " ",
                            "\t", "\n", "\r", "a", "b", "&amp;", "&lt;", "&#13;", "&", ";", "[", "]", "?xml",
                            "<a>", "</a>", "<b>", "</b>", " v=\"1\"", "\r\n", "x"};
    std::mt19937 random(20260317);
    int loaded = 0;
    for (int i = 0; i < 20000; i++) {
        std::string text;
        for (int n = (int)(random() % 16); n > 0; n--)
            text += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
        if (ExpectSavedFormsLoadTheSame(text).empty())
            loaded++;
    }
    EXPECT_GT(loaded, 2000);
}

TEST(XML, LookUpIsExactAndTracesACaseOnlyMatch)
{
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer("<Section><Item/></Section>", error);
    TraceCapture capture;
    EXPECT_EQ(document.GetElement("section"), nullptr);
    EXPECT_TRUE(capture.Contains(
        "LXMLElement::GetElement(\"section\") not found, but \"Section\" was found (same name, different case)."));
    EXPECT_NE(document.GetElement("Section"), nullptr);
}

TEST(XML, FileLevelFailures)
{
    LProcessInterfaceVoid process;
    char error[LSTR];
    LXMLDocument document;
    std::string missing = ScratchPath("missing.xml");
    EXPECT_EQ(document.LoadFromFile(process, missing.c_str(), error), LPROCESS_FAILED);
    EXPECT_EQ(std::string(error), "Archivo no existe: " + missing);

    std::string folder = MakeScratchFolder("notafile");
    EXPECT_EQ(document.LoadFromFile(process, folder.c_str(), error), LPROCESS_FAILED);
    EXPECT_EQ(std::string(error), "No se puede abrir archivo xml: " + folder);

    std::string good = ScratchPath("good.xml");
    WriteWholeFile(good, std::string("\xFF\xFE<\0a\0/\0>\0", 10));
    EXPECT_EQ(document.LoadFromFile(process, good.c_str(), error), LPROCESS_COMPLETE);
    EXPECT_STREQ(error, "");
    EXPECT_NE(document.GetElement("a"), nullptr);
}

TEST(XML, MemoryCheckRefusesAFileTooLargeForTheFreeMemory)
{
    std::string path = ScratchPath("large.xml");
    WriteWholeFile(path, "<a>" + std::string(1 << 20, 'x') + "</a>");
    int result = RunInForkedChild([&]() {
        // Room for 8 MB more: the file needs twenty times its size.
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = (rlim_t)(LMemoryGetApplicationVirtualMemoryUsage() + 8 * 1024 * 1024);
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            return 10;
        LProcessInterfaceVoid process;
        char error[LSTR];
        LXMLDocument document;
        if (document.LoadFromFile(process, path.c_str(), error) != LPROCESS_FAILED)
            return 1;
        return std::string(error) == "No hay memoria suficiente disponible para cargar " + path ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST(XML, MalformedDocumentsGiveAnErrorNeverACrash)
{
    const int kDeep = 100000;
    std::string deepOpen;
    for (int i = 0; i < kDeep; i++)
        deepOpen += "<a>";
    std::string deepClosed = deepOpen;
    for (int i = 0; i < kDeep; i++)
        deepClosed += "</a>";
    const std::string whole = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r a=\"1\"><b>t&amp;</b><!--c-->"
                              "<![CDATA[d]]></r>";
    std::vector<std::string> malformed = {
        deepOpen,
        deepOpen + "<b>",
        deepOpen.substr(0, deepOpen.size() - 1),
        "<a>&amp",
        "<a>&#x",
        "<a b='&",
        "<a>&verylongentitynamethatneverends;</a>",
        "<",
        "</",
        "<a></",
        "<!DOCTYPE r [ <!ELEMENT",
        "<a b=c d='e",
        "<a><b><c></a></b>",
        std::string("<a>\0</a>", 8),
    };
    // Every cut of a complete document inside its root element.
    for (size_t n = whole.find("<r") + 1; n < whole.find("</r>"); n++)
        malformed.push_back(whole.substr(0, n));
    // The other cuts hold complete nodes (an end tag without its '>' still ends its element).
    for (size_t n = 1; n < whole.size(); n++)
        Load(whole.substr(0, n));
    for (const std::string& text : malformed) {
        Loaded loaded = Load(text);
        EXPECT_FALSE(loaded.error.empty()) << text.substr(0, 80);
    }

    // Well formed at that depth: read, written and freed without error.
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(deepClosed.c_str(), error);
    EXPECT_STREQ(error, "");
    LStringLongTemplate<char> out;
    document.SaveToBuffer(out);
    std::string compact = out.c_str();
    EXPECT_EQ(compact.substr(0, 6), "<a><a>");
    // Every level but the innermost "<a/>" opens with "<a>" and ends with "</a>" and a line break.
    EXPECT_EQ(compact.size(), (size_t)8 * kDeep - 4);
}

// Documents of other programs or of a damaged disk, bytes that are not UTF-8 among them: the first
// error is given with its place and quotes whole characters only (a byte that is not UTF-8 as
// "\xDA"); what is traced is plain lines; never an error line or an assertion.
TEST(XML, DamagedDocumentsGiveAnErrorOfWholeCharactersAndPlainLinesOnly)
{
    struct Case {
        const char* name;
        const char* error;
        const char* line;
    } cases[] = {
        {"SharedSettings-damaged.xml", "Ln 2, Col 3: Etiqueta <\\xDA> no tiene un cierre '>'", nullptr},
        {"SharedSettings-section-named-twice.xml", "", "invalid amp character: \\xE9t>&\\xE9\\xE9"},
        {"SharedSettings-value-not-utf8.xml", "", nullptr},
        {"amp-not-utf8.xml", "", "invalid amp character: \\xE9t\\xE9"},
        {"end-tag-not-utf8.xml",
         "Ln 1, Col 8: Element <a> should be terminated with </a>, was with \\xC3. Check you have terminated your "
         "element properly.",
         nullptr},
        {"misplaced-end-not-utf8.xml", "Ln 1, Col 10: Misplaced </\\xFF\\xFE> which does not match a <\\xFF\\xFE>.",
         nullptr},
        {"xml-2-bytes.bin", "Ln 1, Col 3: Etiqueta <\\xDA> no tiene un cierre '>'", nullptr},
    };
    std::vector<std::string> named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        named.push_back(c.name);
        TraceCapture trace;
        LProcessInterfaceVoid process;
        LXMLDocument document;
        char error[LSTR];
        EXPECT_EQ(document.LoadFromFile(process, DamagedFilePath("xml", c.name).c_str(), error), LPROCESS_COMPLETE);
        EXPECT_STREQ(error, c.error);
        LXMLDocument fromBuffer;
        char bufferError[LSTR];
        fromBuffer.LoadFromBuffer(DamagedFileBytes("xml", c.name).c_str(), bufferError);
        EXPECT_STREQ(bufferError, c.error);
        // What was read is written, as the shared settings file does.
        LStringLongTemplate<char> out;
        document.SaveToBufferFormatted(out);
        if (c.line) {
            EXPECT_TRUE(trace.Contains(c.line)) << trace.Text();
        }
        EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();
    }
    EXPECT_EQ(named, DamagedFileNames("xml"));
}

TEST(XML, ManySiblingsLoad)
{
    std::string text = "<r>";
    for (int i = 0; i < 100000; i++)
        text += "<i/>";
    text += "</r>";
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(text.c_str(), error);
    EXPECT_STREQ(error, "");
    const LXMLElement* r = document.GetElement("r");
    ASSERT_NE(r, nullptr);
    size_t count = 0;
    for (const LXMLElement* c = r->listChildren.pHead; c; c = LList<LXMLElement>::NextOf(c))
        count++;
    EXPECT_EQ(count, 100000u);
}

TEST(XML, StopRequestEndsTheLoad)
{
    struct Stopping : public LProcessInterfaceVoid {
        bool IsToStop() override { return true; }
    } stopping;
    std::string path = ScratchPath("stop.xml");
    WriteWholeFile(path, "<a/>");
    LXMLDocument document;
    char error[LSTR];
    EXPECT_EQ(document.LoadFromFile(stopping, path.c_str(), error), LPROCESS_STOPPED);
}
