// Text and typed data on the clipboard, as this program and other programs see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <fstream>
#include <string>
#include <vector>

#include "kitbase/mac/lclipboard.h"
#include "kitbase/mac/lmacpasteboard.h"
#include "lwindowtestsupport.h"
#include "platform/corefoundation/uti.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/waithelpers.h"

using testing::IsEmpty;

namespace {

// The clipboard's flavour as the pasteboard holds it (item 1); "missing" when there is none.
std::string FlavorBytes(const char* type)
{
    appkit::PasteboardRef clipboard = nullptr;
    appkit::PasteboardCreate(appkit::kPasteboardClipboard, &clipboard);
    // Takes in changes made since the last look, such as another program's copy, before any item
    // is read.
    appkit::PasteboardSynchronize(clipboard);
    appkit::PasteboardItemID item = 0;
    cf::DataRef data = nullptr;
    std::string bytes = "missing";
    // The second call needs the item that the first one fills in. If either fails, the result
    // stays "missing".
    if (appkit::PasteboardGetItemIdentifier(clipboard, 1, &item) == appkit::kPasteboardNoErr &&
        appkit::PasteboardCopyItemFlavorData(clipboard, item, type, &data) == appkit::kPasteboardNoErr) {
        const unsigned char* p = cf::DataGetBytePtr(data);
        // A null pointer here means a flavour that is present but holds nothing. It gives "", not
        // "missing", and SizeZeroPutsAFlavourWithoutData rests on that difference.
        bytes = p ? std::string(reinterpret_cast<const char*>(p), cf::DataGetLength(data)) : std::string();
    }
    cf::Release(data);
    appkit::PasteboardRelease(clipboard);
    return bytes;
}

void CopyText(const char* text)
{
    // LClipboardRenderText is not given this object, so the copy must be started first and the
    // object kept in scope until the text is rendered.
    LClipboard clipboard;
    clipboard.StartCopyOperation();
    LClipboardRenderText(text);
}

// The clipboard emptied and one item given these flavours, as another writer would.
void PutOnly(const std::vector<std::pair<const char*, std::string>>& flavors)
{
    LClipboard clipboard;
    clipboard.StartCopyOperation();
    // The flavours go onto the item in the order of the list, and that order decides which one a
    // general type finds.
    for (const auto& [type, bytes] : flavors) {
        LCFString name;
        name.SetString(type);
        // The return value is the number of bytes put, so anything but the full size is a failure.
        EXPECT_EQ(gClipboardPasteboard.CopyAppleFormat(name, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       bytes.size()),
                  bytes.size());
    }
}

std::string Pasted()
{
    // Starts empty, and the result of PasteText is not looked at, so a clipboard without text
    // gives "".
    LStringLongTemplate<char> text;
    LClipboard clipboard;
    clipboard.PasteText(text);
    return text.c_str();
}

// "ÀÉÎÕÜñçß€☃": ten characters outside ASCII.
const char16_t kTenUnits[] = u"\u00C0\u00C9\u00CE\u00D5\u00DC\u00F1\u00E7\u00DF\u20AC\u2603";
// The same ten characters take 22 bytes here, eight of 2 and two of 3, against 20 bytes as 16-bit
// units.
const char kTenUTF8[] = "\u00C0\u00C9\u00CE\u00D5\u00DC\u00F1\u00E7\u00DF\u20AC\u2603";

} // namespace

TEST_F(WindowTest, ClipboardSelfTestPasses)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestClipboard"), IsEmpty());
}

// The expected strings are given with their lengths, since a std::string made from a bare literal
// would stop at the first 0. The 16-bit flavour has its low byte first and ends in a whole zero
// unit: 4 units, 8 bytes.
TEST_F(WindowTest, ACopiedTextLiesInThreeFlavoursEachWithItsTerminator)
{
    CopyText("abc");
    EXPECT_EQ(FlavorBytes(cf::kUTTypeUTF8PlainText), std::string("abc\0", 4));
    EXPECT_EQ(FlavorBytes(cf::kUTTypeUTF16PlainText), std::string("a\0b\0c\0\0\0", 8));
    EXPECT_EQ(FlavorBytes(cf::kUTTypeTraditionalMacPlainText), std::string("abc\0", 4));
    // Other programs see the text without its terminator.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "abc");
}

TEST_F(WindowTest, TextPastesBackFromTheFlavourThatHoldsIt)
{
    struct Case {
        const char* what;
        // Each text is built with an explicit length. The 11 bytes of the first case end with the
        // euro sign and leave out the 0, so pasting has to stop at the flavour's size; "old" stops
        // at its inner 0 although 8 bytes are there.
        std::vector<std::pair<const char*, std::string>> flavors;
        std::string expected;
    } const cases[] = {
        // UTF-8 comes first; the others are not read then.
        {"all three", {{cf::kUTTypeUTF8PlainText, std::string("Gr\u00FC\u00DFe \u20AC\0", 11)},
                       {cf::kUTTypeTraditionalMacPlainText, std::string("other", 5)}},
         "Gr\u00FC\u00DFe \u20AC"},
        {"16-bit only, no terminator",
         {{cf::kUTTypeUTF16PlainText, std::string(reinterpret_cast<const char*>(kTenUnits), 20)}}, kTenUTF8},
        {"old plain text only, up to its 0", {{cf::kUTTypeTraditionalMacPlainText, std::string("old\0rest", 8)}}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutOnly(c.flavors);
        EXPECT_TRUE(LClipboardHasText());
        EXPECT_EQ(Pasted(), c.expected);
    }

    // The two Han characters do not exist in the one-byte Mac flavour, so an unchanged result has
    // to come from a Unicode one.
    const char text[] = "\u00BFQu\u00E9 tal? \u65E5\u672C";
    CopyText(text);
    EXPECT_TRUE(LClipboardHasText());
    EXPECT_EQ(Pasted(), text);
    LStringLongTemplate<char> pasted;
    EXPECT_TRUE(LClipboardPasteText(pasted));
}

TEST_F(WindowTest, AClipboardWithAPictureOnlyHasNoText)
{
    // Text is copied first so that a leftover of it would be noticed once the picture has replaced
    // it.
    CopyText("before");
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_FALSE(LClipboardHasText());
    EXPECT_EQ(Pasted(), "");
    LStringLongTemplate<char> pasted;
    EXPECT_FALSE(LClipboardPasteText(pasted));
    LClipboard clipboard;
    LCFString image;
    image.SetString(cf::kUTTypeImage);
    // Put there as image/png, the picture must be found under the general image type, which its
    // own type conforms to.
    EXPECT_TRUE(clipboard.HasAppleFormat(image));
}

TEST_F(WindowTest, AnotherProgramsPlainTextPastes)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8("de fuera \u00F1"));
    EXPECT_TRUE(LClipboardHasText());
    EXPECT_EQ(Pasted(), "de fuera \u00F1");
}

// Types form a hierarchy: UTF-8 text is plain text, plain text is text, and both text and PNG are
// data. Asking for a general type gives the first flavour below it. A sibling such as UTF-16 is
// not made from the UTF-8 flavour, so it counts as absent.
TEST_F(WindowTest, ATypeIsFoundUnderAnyFlavourThatConformsToIt)
{
    PutOnly({{"public.png", "PNG"}, {cf::kUTTypeUTF8PlainText, std::string("x\0", 2)}});
    LMacPasteBoard* clipboard = LMacGetClipboardPasteBoard();
    ASSERT_NE(clipboard, nullptr);
    struct Case {
        const char* type;
        bool found;
        std::string bytes;
    } const cases[] = {
        {"public.plain-text", true, std::string("x\0", 2)},
        {"public.text", true, std::string("x\0", 2)},
        // The item's order decides: the picture comes first.
        {"public.data", true, "PNG"},
        {"public.image", true, "PNG"},
        {"public.utf16-plain-text", false, ""},
        {"public.jpeg", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LCFString type;
        type.SetString(c.type);
        // With a null output the call only tells whether the type is there; the answer must match
        // that of the real paste below.
        EXPECT_EQ(clipboard->PasteAppleFormat(type, nullptr), c.found);
        LSizedArray<unsigned char> out;
        ASSERT_EQ(clipboard->PasteAppleFormat(type, &out), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.p), out.Size), c.bytes);
        }
    }
}

TEST_F(WindowTest, SizeZeroPutsAFlavourWithoutData)
{
    LClipboard clipboard;
    clipboard.StartCopyOperation();
    LCFString type;
    type.SetString("com.example.empty");
    // 0 is both the size put here and the answer for a refused type, so the return value alone
    // proves nothing. The checks that follow show that the flavour exists.
    EXPECT_EQ(gClipboardPasteboard.CopyAppleFormat(type, nullptr, 0), 0u);
    EXPECT_EQ(FlavorBytes("com.example.empty"), "");
    EXPECT_TRUE(clipboard.HasAppleFormat(type));
    LSizedArray<unsigned char> out;
    EXPECT_TRUE(gClipboardPasteboard.PasteAppleFormat(type, &out));
    EXPECT_EQ(out.Size, 0u);

    // A null type is refused.
    LCFString none;
    EXPECT_EQ(gClipboardPasteboard.CopyAppleFormat(none, reinterpret_cast<const unsigned char*>("x"), 1), 0u);
}

// Between this program and another one on a real X server, only under ClipboardOnScreen: the
// other program is xclip.
TEST_F(WindowTest, ClipboardTextCrossesToAndFromAnotherProgram)
{
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xclip"))
        GTEST_SKIP() << "needs an X server and xclip (ClipboardOnScreen runs it)";
    const std::string folder = MakeScratchFolder("clipboard");
    const std::string out = folder + "/out";
    const char text[] = "copiado \u00E1\u00E9 \u20AC";
    CopyText(text);
    // The other program asks while this one answers.
    RunningProgram reader({"sh", "-c", "xclip -selection clipboard -o > '" + out + ".part' && mv '" + out +
                                           ".part' '" + out + "'"});
    // The shell moves the file into place only after xclip has finished, so a readable file is a
    // complete one. Waiting with RunUntil keeps this program answering the request; blocking in
    // Wait first would leave xclip without its data.
    ASSERT_TRUE(RunUntil([&] { return std::ifstream(out).good(); }));
    reader.Wait();
    EXPECT_EQ(ReadWholeFile(out), text);

    const std::string in = folder + "/in";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xclip reads it.
    std::ofstream(in) << "de xclip \u00F1";
    // xclip serves the text until this program takes the clipboard back (or it is stopped).
    RunningProgram writer({"xclip", "-selection", "clipboard", "-quiet", "-i", in});
    // Compares the text itself, because until xclip takes over, the clipboard still holds the text
    // copied above and LClipboardHasText would already be true.
    ASSERT_TRUE(RunUntil([&] { return Pasted() == "de xclip \u00F1"; }));
    EXPECT_TRUE(LClipboardHasText());
    // Taking the clipboard back makes xclip exit. Without it the Wait below would not return,
    // since -quiet keeps xclip in the foreground, serving the text.
    CopyText("back");
    writer.Wait();
}

// Starts the test above in a child process on an X server, where its platform check can pass. The
// child must not start further children, hence the first skip.
TEST(ClipboardOnScreen, CrossesToAndFromAnotherProgramOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xclip"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("WindowTest.ClipboardTextCrossesToAndFromAnotherProgram");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
