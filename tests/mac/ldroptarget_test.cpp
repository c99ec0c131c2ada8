// Where a drag is over a drop target's window, in the window's pixels.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "kitbase/mac/ldroptarget.h"
#include "lwindowtestsupport.h"
#include "support/childprocess.h"
#include "support/tracecapture.h"

namespace {

// At the window's scale: a drag location in base points gives view points times the scale,
// below the toolbar band, truncated.
void ExpectPositionsAtScale(double scale)
{
    // Both toolbar heights go through the same points, so the band's offset is the only thing that
    // differs between the passes.
    for (double toolbar : {0.0, 38.0}) {
        SCOPED_TRACE(toolbar ? "with a toolbar" : "without a toolbar");
        RecordingWindow window;
        ASSERT_TRUE(window.Create(400, 300));
        window.InitCommon(LCocoaDialogCenterNone, true);
        if (scale > 1) {
            // The second screen, at scale 2, lies right of the first.
            appkit::Rect frame = window.wndw->Frame();
            // A left edge of 1540 lies past the first screen, so the window takes the second
            // screen's backing scale. Only the origin's x changes; y and size stay as created.
            window.wndw->SetFrame(appkit::MakeRect(1440 + 100, frame.origin.y, frame.size.width, frame.size.height),
                                  true);
        }
        window.wndw->SetToolbarHeight(toolbar);
        // The move and the toolbar change are let through the event loop before the scale and the
        // view's height are read.
        ui::RunPending();
        // A fatal assertion leaves this helper at once, so no position is compared at a scale the
        // window does not have.
        ASSERT_EQ(window.wndw->BackingScaleFactor(), scale);
        LDropTarget target(&window, kLDragFormatFiles);
        EXPECT_EQ(target.GetDropFormat(), kLDragFormatFiles);
        const double height = window.hwndDlg->Frame().size.height;
        // The fractions tell truncation from rounding: 10.75 gives 10 at scale 1 and 21 at scale
        // 2, where rounding would give 11 and 22. The last case lies just inside the far corner.
        struct Case {
            double x, fromTop;
        } const cases[] = {{10.75, 20.5}, {0, 0}, {399.9, height - 0.25}};
        for (const Case& c : cases) {
            // Base points count y upwards from the bottom, so a distance from the top is taken off
            // the view's height.
            LPointI at = target.GetWindowMousePosition(appkit::Point{c.x, height - c.fromTop});
            EXPECT_EQ(at.x, (int)(c.x * scale)) << c.x;
            // The toolbar's offset is made whole by itself before it is added. With 20.5 from the
            // top and a toolbar of 38, scale 1 gives 58 and scale 2 gives 41 + 76 = 117.
            EXPECT_EQ(at.y, (int)(c.fromTop * scale + (int)(toolbar * scale))) << c.fromTop;
        }
        window.DestroyCommon();
    }
}

} // namespace

TEST_F(WindowTest, ADragsPositionIsInTheWindowsPixelsBelowTheToolbar)
{
    ExpectPositionsAtScale(1);
}

// The prefix keeps this out of an ordinary run, whose screens need not include one at scale 2; the
// next test runs it by name in a child process.
TEST_F(WindowTest, DISABLED_ADragsPositionAtScaleTwoChild)
{
    ExpectPositionsAtScale(2);
}

TEST(DropTarget, ADragsPositionIsInDevicePixelsAtScaleTwo)
{
    // Qt chooses its platform when the application object is built, so the screen layout has to be
    // in the environment of a new process.
    ChildResult child = RunTestInChild("WindowTest.DISABLED_ADragsPositionAtScaleTwoChild",
                                       {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform("two-side-by-side-1x-2x")}});
    // The exit status means something only after a normal exit, so a child ended by a signal fails
    // here as well.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST_F(WindowTest, ATargetWithoutItsWindowGivesTheOrigin)
{
    // The trace is captured from before the call, because the message is the only sign that tells
    // this origin from a real position of 0,0.
    TraceCapture trace;
    LDropTarget orphan(nullptr, 1);
    LPointI at = orphan.GetWindowMousePosition(appkit::Point{50, 50});
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    EXPECT_TRUE(trace.Contains("Invalid window"));

    // This window was never created, so the target has a window object but no native window behind
    // it. The answer is the origin again.
    RecordingWindow closed;
    LDropTarget target(&closed, 1);
    at = target.GetWindowMousePosition(appkit::Point{50, 50});
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
}

// ---- Drag formats, drags over a target, drops ------------------------------------------------

#include <QCoreApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/ldragsource.h"
#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/uti.h"
#include "support/alertlog.h"
#include "support/onscreen.h"
#include "support/waithelpers.h"

using testing::ElementsAre;

// In a process of its own: the first names ever looked up.
TEST(DragFormats, DISABLED_NumbersStartAtOneChild)
{
    // The first lookup of a name assigns its number and a repeated lookup returns that number
    // without using up another, which is why the fourth call gives 3.
    EXPECT_EQ(GetDragFormatIdFromString("com.example.first"), 1u);
    EXPECT_EQ(GetDragFormatIdFromString("com.example.second"), 2u);
    EXPECT_EQ(GetDragFormatIdFromString("com.example.first"), 1u);
    // Names compare with their case.
    EXPECT_EQ(GetDragFormatIdFromString("com.example.FIRST"), 3u);
    EXPECT_STREQ(GetStringFromDragFormatId(2), "com.example.second");
}

// The numbers belong to the whole process: an earlier test that looked up a name would already
// have taken 1. A fresh child makes the first numbers predictable.
TEST(DragFormats, NumbersAreGivenInOrderOfFirstUseFromOne)
{
    ChildResult child = RunTestInChild("DragFormats.DISABLED_NumbersStartAtOneChild");
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

TEST(DragFormats, UnknownNumbersHaveNoNameAndFilesNameTheFileURLType)
{
    // A string comparison with "" fails on a null pointer, so this also fixes that an unknown
    // number gives an empty string.
    EXPECT_STREQ(GetStringFromDragFormatId(0), "");
    EXPECT_STREQ(GetStringFromDragFormatId(0x7FFFFFF0), "");
    EXPECT_STREQ(GetStringFromDragFormatId(kLDragFormatFiles), cf::kUTTypeFileURL);
    // The file format has a number of its own and maps both ways to the file URL type, so looking
    // the type up must not hand out a new one.
    EXPECT_EQ(GetDragFormatIdFromString(cf::kUTTypeFileURL), kLDragFormatFiles);
}

namespace {

// A window's target that takes the formats it is told and writes down what reaches it.
class TestDropTarget : public LDropTarget {
public:
    // The format goes to the base class as the target's own, while the list answers
    // IsFormatSupported. The two are separate, so a target can have a format and still take
    // nothing.
    TestDropTarget(LWindow* window, unsigned format, std::vector<unsigned> takes)
        : LDropTarget(window, format), taken(std::move(takes))
    {
    }
    bool IsFormatSupported(unsigned format) override
    {
        return std::find(taken.begin(), taken.end(), format) != taken.end();
    }
    // Each call is written as a word and its position, so one comparison checks the order, the
    // number and the coordinates of the calls.
    void EvDragEnter(LPointI at) override { calls.push_back("enter " + Point(at)); }
    void EvDragOver(LPointI at) override { calls.push_back("over " + Point(at)); }
    void EvDragLeave() override { calls.push_back("leave"); }
    // The owning pointer comes by reference: the hook may detach the object and keep it, and
    // otherwise it stays with the caller. Paths and bytes are copied out because the object may be
    // gone after the hook.
    void EvDrop(unsigned format, LPtr<LDropData>& data, LPointI at) override
    {
        calls.push_back("drop " + Point(at));
        droppedFormat = format;
        // The concrete type of the data decides what is recorded. An object of another type leaves
        // both paths and bytes as they were.
        if (auto* files = dynamic_cast<LDropDataFilePathList*>(data.get()))
            for (auto* entry = files->list.pHead; entry; entry = LList<LDropDataFilePath>::NextOf(entry))
                paths.push_back(entry->szPath);
        // The size is passed explicitly so that zero bytes inside the data survive the copy.
        if (auto* array = dynamic_cast<LDropDataByteArray*>(data.get()))
            bytes.assign(reinterpret_cast<const char*>(array->arr.p), array->arr.Size);
        // Taking the object over comes last, after both reads through the pointer.
        if (keep)
            kept.Assign(data.Detach());
    }
    static std::string Point(LPointI at) { return std::to_string(at.x) + "," + std::to_string(at.y); }

    std::vector<unsigned> taken;
    std::vector<std::string> calls;
    std::vector<std::string> paths;
    std::string bytes;
    unsigned droppedFormat = 0;
    // Set by a test before the drop to choose who owns the data afterwards: the target through
    // kept, or the caller of the hook.
    bool keep = false;
    LPtr<LDropData> kept;
};

// A drag's pasteboard with items of flavours (type, bytes), as a drag from this program has.
typedef std::vector<std::vector<std::pair<std::string, std::string>>> Items;

// The dragging info carries the pasteboard's name and not its reference, so the target has to open
// the pasteboard itself. Keep this object alive until the drag is over, as its destructor gives up
// the reference made here.
struct DragBoard {
    explicit DragBoard(const Items& items)
    {
        appkit::PasteboardCreate(nullptr, &pasteboard);
        for (size_t i = 0; i < items.size(); i++)
            for (const auto& [type, bytes] : items[i]) {
                cf::DataRef data = cf::DataCreate(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                // Item numbers start at 1, so items[0] is item 1 and items[1] is item 2. That is
                // the numbering uItemIndex is compared with.
                appkit::PasteboardPutItemFlavor(pasteboard, i + 1, type.c_str(), data, 0);
                // This gives back the reference from DataCreate, once for every flavour.
                cf::Release(data);
            }
        // The counter is shared by all boards, so each drag has a sequence number of its own, from
        // 5001 up, and none can pass for the one before.
        static unsigned long sequence = 5000;
        info.hasSource = true;
        info.pasteboardName = appkit::PasteboardGetName(pasteboard);
        info.sequenceNumber = ++sequence;
    }
    ~DragBoard() { appkit::PasteboardRelease(pasteboard); }
    appkit::PasteboardRef pasteboard = nullptr;
    appkit::DraggingInfo info;
};

} // namespace

// The whole life of a drag in its required order: entered, updated, performed, ended. It runs
// twice, once for each owner of the dropped data.
TEST_F(ShownWindowTest, AFormatTheWindowTakesIsReadFromItsItemAtTheDrop)
{
    const unsigned rows = GetDragFormatIdFromString("com.example.rows");
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "the window keeps the data" : "the data is dropped after the hook");
        TestDropTarget target(&window, rows, {rows});
        target.keep = keep;
        // The first item offers only a type the target does not take, so the search has to go on
        // to item 2 and pick the second of its flavours. The length of 3 keeps the zero byte,
        // where a plain literal would end at "r".
        DragBoard drag(Items{{{"public.png", "PNG"}}, {{"public.png", "PNG"}, {"com.example.rows", std::string("r\0w", 3)}}});
        const double height = window.hwndDlg->Frame().size.height;
        // 40 points below the top; at scale 1 with no toolbar this arrives as 30,40.
        drag.info.locationInWindow = appkit::Point{30, height - 40};
        EXPECT_EQ(target.EvDraggingEntered(drag.info, window.hwndDlg), appkit::kDragOperationCopy);
        EXPECT_EQ(target.uItemIndex, 2u);
        EXPECT_EQ(target.formatID, rows);
        // The point moves one right and one up from the bottom's view, hence 31,41. The drop is
        // made with the same info and reports the same place.
        drag.info.locationInWindow = appkit::Point{31, height - 41};
        target.EvDraggingUpdated(drag.info, window.hwndDlg);
        EXPECT_TRUE(target.EvPerformDragOperation(drag.info, window.hwndDlg));
        target.EvDraggingEnded();
        EXPECT_THAT(target.calls, ElementsAre("enter 30,40", "over 31,41", "drop 31,41"));
        EXPECT_EQ(target.droppedFormat, rows);
        EXPECT_EQ(target.bytes, std::string("r\0w", 3));
        EXPECT_EQ(target.kept.get() != nullptr, keep);
        // After the drag the target holds no pasteboard, format or item, so nothing of this drag
        // can leak into the next one.
        EXPECT_EQ(target.pasteboard, nullptr);
        EXPECT_EQ(target.formatID, 0u);
        EXPECT_EQ(target.uItemIndex, 0u);
    }
}

// Qt events are sent straight to the view's widget, so the path from widget to drop target is
// covered without a real pointer.
TEST_F(ShownWindowTest, FileURLsDroppedFromAnotherProgramArriveInReverseOrder)
{
    TestDropTarget target(&window, kLDragFormatFiles, {kLDragFormatFiles});
    auto* view = static_cast<LCocoaViewBase*>(window.hwndDlg);
    view->setDropTarget(&target);
    // The window registers its view for the type of its format, as a window that takes files does.
    view->RegisterForDraggedTypes({GetStringFromDragFormatId(kLDragFormatFiles)});
    QWidget* widget = appkit::WidgetOf(view);
    ASSERT_NE(widget, nullptr);

    QMimeData data;
    // The blank and the accented letter are percent-encoded in a file URL, so the comparison below
    // also checks that the paths are decoded.
    data.setUrls({QUrl::fromLocalFile("/tmp/uno.wav"), QUrl::fromLocalFile("/tmp/dos con espacio.mp3"),
                  QUrl::fromLocalFile("/tmp/tr\u00E9s.wav")});
    QDragEnterEvent enter(QPoint(10, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handler has run, so the acceptance can be read on the next line.
    QCoreApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    // No move event is sent between entering and dropping, which is why the expected calls have no
    // "over".
    QDropEvent drop(QPointF(12, 22), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_THAT(target.paths, ElementsAre("/tmp/tr\u00E9s.wav", "/tmp/dos con espacio.mp3", "/tmp/uno.wav"));
    EXPECT_THAT(target.calls, ElementsAre("enter 10,20", "drop 12,22"));
    // The drag ended with the drop.
    EXPECT_EQ(target.pasteboard, nullptr);
    // The target is a local and the window belongs to the fixture, so the view must let go of the
    // target before it is destroyed.
    view->setDropTarget(nullptr);
}

// Two refusals before any hook runs, one for a window that is closing and one for a target with no
// window. The null pasteboard afterwards shows it was never left open.
TEST_F(ShownWindowTest, AClosingWindowRefusesADragWithoutOpeningItsPasteboard)
{
    const unsigned rows = GetDragFormatIdFromString("com.example.rows");
    TestDropTarget target(&window, rows, {rows});
    DragBoard drag(Items{{{"com.example.rows", "r"}}});
    // The board does offer the wanted format, so the closing flag alone accounts for the refusal.
    window.bClosing = true;
    EXPECT_EQ(target.EvDraggingEntered(drag.info, window.hwndDlg), appkit::kDragOperationNone);
    EXPECT_EQ(target.pasteboard, nullptr);
    EXPECT_TRUE(target.calls.empty());
    window.bClosing = false;
    LDropTarget orphan(nullptr, rows);
    EXPECT_EQ(orphan.EvDraggingEntered(drag.info, nullptr), appkit::kDragOperationNone);
    EXPECT_EQ(orphan.pasteboard, nullptr);
}

// The empty list makes the target refuse every format. A refused entry calls no hook, yet the exit
// still reports "leave" and leaves no pasteboard open.
TEST_F(ShownWindowTest, ADragWithNoFormatTheWindowTakesIsRefusedWithoutAPrompt)
{
    AlertLog alerts;
    TestDropTarget target(&window, GetDragFormatIdFromString("com.example.rows"), {});
    DragBoard drag(Items{{{"public.png", "PNG"}}});
    EXPECT_EQ(target.EvDraggingEntered(drag.info, window.hwndDlg), appkit::kDragOperationNone);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(target.calls.empty());
    target.EvDraggingExited(drag.info, window.hwndDlg);
    EXPECT_THAT(target.calls, ElementsAre("leave"));
    EXPECT_EQ(target.pasteboard, nullptr);
}

// The provider ignores which type is asked for and gives the same bytes under each.
TEST(DragSourceDataProvider, PutsItsBytesUnderWhateverTypeIsAsked)
{
    // An array without a terminator: sizeof is exactly 3, and the zero in the middle shows that
    // the length is carried along and not measured.
    const char bytes[] = {'a', 0, 'b'};
    LDragSourceDataProvider provider(bytes, sizeof(bytes));
    appkit::PasteboardRef pasteboard = nullptr;
    appkit::PasteboardCreate(nullptr, &pasteboard);
    // The pasteboard is given the provider's address, so the provider and its bytes have to live
    // until the pasteboard is released.
    ASSERT_EQ(appkit::PasteboardSetItemDataProvider(pasteboard, {"com.example.rows", "public.data"}, &provider),
              appkit::kPasteboardNoErr);
    for (const char* type : {"com.example.rows", "public.data"}) {
        cf::DataRef data = nullptr;
        ASSERT_EQ(appkit::PasteboardCopyItemFlavorData(pasteboard, 1, type, &data), appkit::kPasteboardNoErr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cf::DataGetBytePtr(data)), cf::DataGetLength(data)),
                  std::string(bytes, sizeof(bytes)));
        // A Copy call hands its caller a reference, which is released once per type.
        cf::Release(data);
    }
    appkit::PasteboardRelease(pasteboard);
}

namespace {

// A window of its own that drags three files away when the button goes down on it.
class FileDragSource : public QWidget {
public:
    bool done = false;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // The drag object must be on the heap, because Qt deletes it when the drag is over. The
        // drag takes ownership of the MIME data in turn.
        auto* drag = new QDrag(this);
        auto* files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile("/tmp/uno.wav"), QUrl::fromLocalFile("/tmp/dos.wav"),
                        QUrl::fromLocalFile("/tmp/tres.wav")});
        drag->setMimeData(files);
        // exec runs its own event loop until the button is let go, so done becomes true only after
        // the drag has finished.
        drag->exec(Qt::CopyAction);
        done = true;
    }
};

} // namespace

// Files dragged with the real pointer (xdotool presses, moves and lets go) from another window onto
// the target's view, through the X server's drag protocol: only under DropOnScreen.
TEST_F(ShownWindowTest, FilesDraggedWithTheRealPointerArriveOnAnXServer)
{
    // A real pointer needs a real X server, so an ordinary run skips this and the DropOnScreen
    // test below starts it under one.
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "needs an X server and xdotool (DropOnScreen runs it)";
    TestDropTarget target(&window, kLDragFormatFiles, {kLDragFormatFiles});
    auto* view = static_cast<LCocoaViewBase*>(window.hwndDlg);
    view->setDropTarget(&target);
    view->RegisterForDraggedTypes({GetStringFromDragFormatId(kLDragFormatFiles)});

    FileDragSource source;
    source.setWindowTitle("source");
    source.setGeometry(20, 20, 100, 100);
    source.show();
    // Visibility is asked first because the window handle exists only once the widget has been
    // shown. Screen positions are taken after the window is exposed.
    ASSERT_TRUE(RunUntil([&] { return source.isVisible() && source.windowHandle()->isExposed(); }));
    QWidget* widget = appkit::WidgetOf(view);
    const QPoint from = source.mapToGlobal(QPoint(50, 50));
    const QPoint to = widget->mapToGlobal(QPoint(60, 70));
    auto at = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    // The pointer is driven from another process, since this one has to handle events while the
    // button is down. The pauses let the drag start and the target see it; the stop 10 pixels
    // short gives a further movement over the view before release.
    RunningProgram pointer({"sh", "-c",
                            "xdotool mousemove " + at(from) + " mousedown 1; sleep 1; xdotool mousemove " +
                                at(to - QPoint(10, 10)) + "; sleep 0.5; xdotool mousemove " + at(to) +
                                "; sleep 0.5; xdotool mouseup 1"});
    ASSERT_TRUE(RunUntil([&] { return source.done; }));
    pointer.Wait();
    // The drop may still be on its way after the source has finished. The result is not needed, as
    // the next check reports missing paths.
    RunUntil([&] { return !target.paths.empty(); }, 5);
    EXPECT_THAT(target.paths, ElementsAre("/tmp/tres.wav", "/tmp/dos.wav", "/tmp/uno.wav"));
    ASSERT_FALSE(target.calls.empty());
    // Only the start of the text is compared: where the drag first touches the view depends on the
    // pointer's route. The drop's position is exact.
    EXPECT_EQ(target.calls.front().rfind("enter ", 0), 0u);
    EXPECT_EQ(target.calls.back(), "drop 60,70");
    EXPECT_EQ(target.pasteboard, nullptr);
    view->setDropTarget(nullptr);
}

TEST(DropOnScreen, FilesDraggedWithTheRealPointerArriveOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    // A missing tool skips the test and names the tool, so the run does not fail for lack of an
    // optional program.
    const std::string missing = MissingOnScreenTool({"xdotool"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("ShownWindowTest.FilesDraggedWithTheRealPointerArriveOnAnXServer");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}

namespace {

// A view that starts a drag of its provider's bytes when the left button goes down on it.
class DragStartingView : public LCocoaViewBase {
public:
    DragStartingView(const appkit::Rect& rect, LWindow* window, LDragSourceDataProvider* data)
        : LCocoaViewBase(rect, window), provider(data)
    {
    }
    // The base class handles the press before the drag begins. The counter rises only when
    // BeginDraggingSession has returned, and the tests wait on it as the sign that the drag is
    // over.
    void MouseDown(const appkit::Event& event) override
    {
        LCocoaViewBase::MouseDown(event);
        BeginDraggingSession({"com.example.rows"}, provider);
        ended++;
    }
    // Borrowed, not owned: the test keeps the provider alive for as long as a drag may ask for its
    // bytes.
    LDragSourceDataProvider* provider;
    int ended = 0;

protected:
    // The destructor is protected because the view is reference counted and goes away through
    // Release, never through delete or by leaving a scope.
    ~DragStartingView() override = default;
};

} // namespace

TEST_F(ShownWindowTest, ADragFromAViewEndsWithItsSourceForgettingTheSession)
{
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "a drag that ends at once needs the offscreen window system";
    auto* view = static_cast<LCocoaViewBase*>(window.hwndDlg);
    // With no drag source set, the view permits no operation at all.
    EXPECT_EQ(view->DraggingSourceOperationMask(appkit::kDraggingContextOutsideApplication), appkit::kDragOperationNone);
    LDragSource source;
    view->setDragSource(&source);
    EXPECT_EQ(view->DraggingSourceOperationMask(appkit::kDraggingContextWithinApplication),
              appkit::kDragOperationCopy | appkit::kDragOperationMove);
    // Offscreen the window system's drag ends at once, refused.
    const char bytes[] = "rows";
    // A length of 4 leaves out the literal's terminator.
    LDragSourceDataProvider provider(bytes, 4);
    view->BeginDraggingSession({"com.example.rows"}, &provider);
    EXPECT_EQ(source.draggingSession(), nullptr);
    // A source that holds another session keeps it.
    appkit::DraggingSession own;
    // The view clears the source's session only if it is the one that just ended. Here the source
    // holds a different one, so it stays and the mismatch is traced.
    source.setDraggingSession(&own);
    TraceCapture trace;
    view->BeginDraggingSession({"com.example.rows"}, &provider);
    EXPECT_EQ(source.draggingSession(), &own);
    EXPECT_TRUE(trace.Contains("Different drag session"));
    view->setDragSource(nullptr);
}

// Bytes dragged with the real pointer from a view of one window to a target of another in the
// same program: the provider's bytes arrive as the target's format. Only under DragOnScreen.
TEST_F(ShownWindowTest, BytesDraggedBetweenWindowsWithTheRealPointerArriveOnAnXServer)
{
    if (QGuiApplication::platformName() != "xcb" || !ProgramInPath("xdotool"))
        GTEST_SKIP() << "needs an X server and xdotool (DragOnScreen runs it)";
    const unsigned rows = GetDragFormatIdFromString("com.example.rows");
    TestDropTarget target(&window, rows, {rows});
    auto* targetView = static_cast<LCocoaViewBase*>(window.hwndDlg);
    targetView->setDropTarget(&target);
    targetView->RegisterForDraggedTypes({"com.example.rows"});

    RecordingWindow other;
    ASSERT_TRUE(other.Create(200, 150));
    other.InitCommon(LCocoaDialogCenterNone, true);
    ASSERT_TRUE(ui::WaitExposed(*other.wndw));
    // The zero in the middle would cut the bytes short if any step between the two windows treated
    // them as text.
    const char bytes[] = {'f', 'i', 'l', 'a', 0, 's'};
    LDragSourceDataProvider provider(bytes, sizeof(bytes));
    auto* sourceView = new DragStartingView(appkit::MakeRect(10, 10, 120, 100), &other, &provider);
    LDragSource source;
    sourceView->setDragSource(&source);
    other.hwndDlg->AddSubview(sourceView);
    // Adding the view gave its parent a reference, so the one from new is released here and the
    // parent keeps the view alive.
    sourceView->Release();
    ui::RunPending();

    // Both points are mapped to the screen after pending layout has run, and 50,50 lies inside the
    // source view's 120 by 100.
    const QPoint from = appkit::WidgetOf(sourceView)->mapToGlobal(QPoint(50, 50));
    const QPoint to = appkit::WidgetOf(targetView)->mapToGlobal(QPoint(80, 90));
    auto at = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    RunningProgram pointer({"sh", "-c",
                            "xdotool mousemove " + at(from) + " mousedown 1; sleep 1; xdotool mousemove " +
                                at(to - QPoint(10, 10)) + "; sleep 0.5; xdotool mousemove " + at(to) +
                                "; sleep 0.5; xdotool mouseup 1"});
    ASSERT_TRUE(RunUntil([&] { return sourceView->ended > 0; }));
    pointer.Wait();
    EXPECT_EQ(target.bytes, std::string(bytes, sizeof(bytes)));
    EXPECT_EQ(target.droppedFormat, rows);
    ASSERT_FALSE(target.calls.empty());
    EXPECT_EQ(target.calls.back(), "drop 80,90");
    // The fixture's window outlives the local target, so the link is cut first; the second window
    // is destroyed explicitly.
    targetView->setDropTarget(nullptr);
    other.DestroyCommon();
}

// The parent side of the test above: it starts an X server and runs the named test there, passing
// the child's error text on if it fails.
TEST(DragOnScreen, BytesDraggedBetweenWindowsWithTheRealPointerArriveOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("ShownWindowTest.BytesDraggedBetweenWindowsWithTheRealPointerArriveOnAnXServer");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
