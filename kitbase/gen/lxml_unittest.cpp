/*
 * Checks the XML document class by round trip: markup is loaded, saved to a string and compared
 * with a compact form of the same markup. A second kind of check loads one element and inspects
 * its attribute table directly, by lookup and by walking its tree. RunTest drives both, and a
 * failed case is reported through the test interface without stopping the cases after it.
 */
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/gen/lxml.h"

class LUnitTestXML : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestXML"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestXML::RunTest");
        p.SetStatus("Running LUnitTestXML", 0);
        TestOutput(p, "TestXMLBasic", "<outer>\n  <a name=\"value\"/>\n  <b name=\"value\">data</b>\n</outer>\n",
                   "<outer><a name=\"value\"/><b name=\"value\">data</b></outer>");
        TestAttributes(p);
        TestOutput(p, "TestXMLNested",
                   "<outer>\n  <a name=\"value\"><b name=\"value\">data</b></a>\n  <c name=\"value\">data</c>\n</outer>\n",
                   "<outer><a name=\"value\"><b name=\"value\">data</b></a><c name=\"value\">data</c></outer>");
        // From here on the inputs mix in nodes other than elements. A comment and a CDATA section
        // must come back at the same place between their siblings, with their text unchanged.
        TestOutput(p, "TestXMLComment", "<outer><a/><!-- Comment --><b/></outer>",
                   "<outer><a/><!-- Comment --><b/></outer>");
        TestOutput(p, "TestXMLCDATA", "<outer><a/><![CDATA[The quick brown fox]]><b/></outer>",
                   "<outer><a/><![CDATA[The quick brown fox]]><b/></outer>");
        TestOutput(p, "TestXMLVersion", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<outer/>\n",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><outer/>");
        TestOutput(p, "TestXMLDocType",
                   "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                   "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html/>\n",
                   "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                   "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html/>");
    }

private:
    // Loads the text, renders it compactly without line breaks and TABs and compares.
    void TestOutput(LUTInterface& p, const char* test, const char* input, const char* expected)
    {
        LXMLDocument document;
        char error[LSTR];
        document.LoadFromBuffer(input, error);
        // An empty string means the load succeeded, so the test relies on LoadFromBuffer writing
        // at least a terminator. After an error the save and comparison still run, so one bad case
        // can give two messages.
        if (error[0])
            p.SetErrorF("%s  %s", test, error);
        LStringLongTemplate<char> out;
        document.SaveToBuffer(out);
        char* text = out.get();
        // With no text to compare, an empty string lets strcmp run, and the case then fails with a
        // readable message.
        if (!text)
            text = (char*)"";
        // Spaces are left alone. The two-space indentation of the inputs therefore passes only if
        // saving does not reproduce it.
        LStringRemoveChar(text, '\r');
        LStringRemoveChar(text, '\n');
        LStringRemoveChar(text, '\t');
        if (strcmp(text, expected) != 0)
            p.SetErrorF("%s  Output \"%s\" is not \"%s\"", test, text, expected);
    }

    void TestAttributes(LUTInterface& p)
    {
        LXMLDocument document;
        char error[LSTR];
        document.LoadFromBuffer("<outer a=\"1\" c=\"3\" b=\"2\"></outer>\n", error);
        const LXMLElement* outer = document.GetElement("outer");
        if (!outer) {
            p.SetErrorF("TestXMLAttributes Could not find \"outer\" element");
            return;
        }
        const struct {
            const char* name;
            const char* value;
        } expected[] = {{"a", "1"}, {"c", "3"}, {"b", "2"}};
        for (const auto& e : expected) {
            // The null default tells a missing attribute from one that is present with another
            // value.
            const char* value = outer->htAttributes.GetParm(e.name, nullptr);
            if (!value)
                p.SetErrorF("TestXMLAttributes  Attribute not found: \"%s\"", e.name);
            else if (strcmp(value, e.value) != 0)
                p.SetErrorF("TestXMLAttributes  Incorrect value for attribute: \"%s\"", e.name);
        }
        // The lookups above cannot notice extra entries, so the tree is walked as well. The name
        // check finds unknown keys, and the count finds a known key stored twice. The 3 must
        // follow the size of the expected table.
        int count = 0;
        const auto& tree = outer->htAttributes.rbtree;
        for (auto* node = tree.GetFirst(); node; node = tree.GetNext(node)) {
            count++;
            bool known = false;
            for (const auto& e : expected)
                known = known || strcmp(node->key.c_str(), e.name) == 0;
            if (!known)
                p.SetErrorF("TestXMLAttributes  Unrecognised attribute found: \"%s\"", node->key.c_str());
        }
        if (count != 3)
            p.SetErrorF("TestXMLAttributes  Incorrect number of attributes found");
    }
} gLUnitTestXML;
