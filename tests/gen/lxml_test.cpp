#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "kitbase/gen/lmemory.h"
#include "kitbase/gen/lxml.h"
#include "kitbase/unix/lfileref.h"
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
