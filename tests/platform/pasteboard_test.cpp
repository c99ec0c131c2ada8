// Pasteboards, type conformance and file URL texts.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include "mac/lwindowtestsupport.h"
#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/uti.h"
#include "platform/corefoundation/url.h"

// Conformance runs one way, from the narrower type to the wider: public.file-url conforms to
// public.url, but the reverse row expects false. Names compare without regard to case. The type
// com.example.own conforms to itself but not to public.data, and a null type gives false.
TEST(TypeConformance, ATypeConformsToItselfAndTheKindsItIs)
{
    struct Case {
        const char* type;
        const char* conformsTo;
        bool expected;
    } const cases[] = {
        {"public.utf8-plain-text", "public.utf8-plain-text", true},
        {"PUBLIC.UTF8-Plain-Text", "public.utf8-plain-text", true},
        {"public.utf16-plain-text", "public.plain-text", true},
        {"com.apple.traditional-mac-plain-text", "public.text", true},
        {"public.file-url", "public.url", true},
        {"public.file-url", "public.data", true},
        {"public.png", "public.image", true},
        {"public.plain-text", "public.utf8-plain-text", false},
        {"public.url", "public.file-url", false},
        {"public.png", "public.text", false},
        {"com.example.own", "com.example.own", true},
        {"com.example.own", "public.data", false},
        {nullptr, "public.data", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cf::UTTypeConformsTo(c.type, c.conformsTo), c.expected)
            << (c.type ? c.type : "null") << " -> " << c.conformsTo;
}

// The host counts as well as the scheme: an empty host or localhost gives a path, while
// otra-maquina is refused. Escapes are decoded as UTF-8 bytes, so %C3%B1 becomes the single letter
// U+00F1 and %20 a space.
TEST(FileURLText, OnlyFileURLsGiveAPath)
{
    struct Case {
        const char* text;
        const char* path;
    } const cases[] = {
        {"file:///tmp/a%20b/c%C3%B1.wav", "/tmp/a b/c\u00F1.wav"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file://otra-maquina/tmp/x", nullptr},
        {"http://example.com/x", nullptr},
        {"", nullptr},
        {"no es una direcci\u00F3n", nullptr},
    };
    for (const Case& c : cases) {
        cf::URLRef url = cf::URLCreateWithString(c.text);
        if (!c.path) {
            EXPECT_EQ(url, nullptr) << c.text;
        } else {
            ASSERT_NE(url, nullptr) << c.text;
            EXPECT_EQ(url->path, c.path);
            // The URL's own text has to parse back to the same path, so characters such as the
            // space and U+00F1 must be written in a form the parser takes.
            cf::URLRef back = cf::URLCreateWithString(cf::URLGetString(url).c_str());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->path, c.path);
            cf::Release(back);
        }
        // Reached with a null url for the refused texts too, so Release has to accept null.
        cf::Release(url);
    }
}

namespace {

// Items count from 1, hence the i + 1 in the caller. When the lookup fails the list stays empty,
// and the caller's comparison then reports the difference.
std::vector<std::string> Flavors(appkit::PasteboardRef pasteboard, size_t index)
{
    appkit::PasteboardItemID item = 0;
    std::vector<std::string> flavors;
    if (appkit::PasteboardGetItemIdentifier(pasteboard, index, &item) == appkit::kPasteboardNoErr)
        appkit::PasteboardCopyItemFlavors(pasteboard, item, &flavors);
    return flavors;
}

} // namespace

TEST_F(WindowTest, AnotherProgramsClipboardBecomesItemsOfItsTypes)
{
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        std::vector<std::vector<std::string>> items;
    } const cases[] = {
        {"text", [](QMimeData& d) { d.setText("hola"); }, {{"public.utf8-plain-text", "public.utf16-plain-text"}}},
        {"two files and a picture",
         [](QMimeData& d) {
             // The two addresses become two items. The picture joins the first one, after its URL
             // flavor, instead of making a third.
             d.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl("https://example.com/")});
             d.setData("image/png", "PNG");
         },
         {{"public.file-url", "public.png"}, {"public.url"}}},
        // What only looks like this program's own data is read by its common types.
        {"a damaged private block",
         [](QMimeData& d) {
             // The length is given because the text holds zero bytes, which would otherwise end
             // the array after its first byte.
             d.setData("application/x-kelvaro-pasteboard", QByteArray("\x05\0\0\0\x09", 5));
             d.setText("hola");
         },
         {{"public.utf8-plain-text", "public.utf16-plain-text"}}},
    };
    appkit::PasteboardRef clipboard = nullptr;
    ASSERT_EQ(appkit::PasteboardCreate(appkit::kPasteboardClipboard, &clipboard), appkit::kPasteboardNoErr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not deleted here: the clipboard takes ownership in setMimeData.
        auto* data = new QMimeData;
        c.fill(*data);
        QGuiApplication::clipboard()->setMimeData(data);
        EXPECT_EQ(appkit::PasteboardSynchronize(clipboard) & appkit::kPasteboardModified, appkit::kPasteboardModified);
        size_t count = 0;
        appkit::PasteboardGetItemCount(clipboard, &count);
        // Stops the test on a wrong count, since the loop below uses it to index c.items.
        ASSERT_EQ(count, c.items.size());
        for (size_t i = 0; i < count; i++)
            EXPECT_EQ(Flavors(clipboard, i + 1), c.items[i]);
    }
    // This program's own copy comes back exactly, terminators and all, also in another process
    // that reads the private block.
    appkit::PasteboardClear(clipboard);
    // Length 3 counts the zero after "ab", so a lost terminator shows up as length 2 in the last
    // check.
    cf::DataRef bytes = cf::DataCreate(reinterpret_cast<const unsigned char*>("ab\0"), 3);
    appkit::PasteboardPutItemFlavor(clipboard, 1, "public.utf8-plain-text", bytes, 0);
    appkit::PasteboardPutItemFlavor(clipboard, 1, "com.example.own", bytes, 0);
    cf::Release(bytes);
    const QMimeData* written = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->text(), "ab");
    // Copying each format into a fresh object leaves only the bytes, as another process would
    // receive them. The copy must be complete before setMimeData replaces the object that written
    // points to.
    auto* copy = new QMimeData;
    for (const QString& format : written->formats())
        copy->setData(format, written->data(format));
    QGuiApplication::clipboard()->setMimeData(copy);
    appkit::PasteboardSynchronize(clipboard);
    // Foreign text above also gained a UTF-16 flavor; its absence here shows that the private
    // block was read and not the common text format.
    EXPECT_EQ(Flavors(clipboard, 1), (std::vector<std::string>{"public.utf8-plain-text", "com.example.own"}));
    cf::DataRef read = nullptr;
    ASSERT_EQ(appkit::PasteboardCopyItemFlavorData(clipboard, 1, "com.example.own", &read), appkit::kPasteboardNoErr);
    EXPECT_EQ(cf::DataGetLength(read), 3u);
    cf::Release(read);
    appkit::PasteboardRelease(clipboard);
}
