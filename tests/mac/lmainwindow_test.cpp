// The main window: built and shown, the launch arguments and events handed to the application,
// quitting through the application's consent and past modal windows, the OS check, and the
// hand-over of a later instance's arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lapplication.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lmainwindow.h"
#include "lmainwindowtestsupport.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/application.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/forkedchild.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/waithelpers.h"
#include "support/scratchfiles.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

using Arguments = TestMainWindow::Arguments;

// A dialog whose Cancel may be refused.
class CancelDialog : public LDialog {
public:
    bool agree = true;
    int cancels = 0;
    bool CmCancel() override
    {
        cancels++;
        return agree;
    }
};

appkit::AppleEvent Event(uint32_t eventClass, uint32_t id, std::map<uint32_t, std::string> params = {})
{
    appkit::AppleEvent event;
    event.eventClass = eventClass;
    event.eventId = id;
    event.params = std::move(params);
    return event;
}

// The listener thread has made its socket.
bool ListenerReady()
{
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, kMainWindowPipeName, nullptr);
    return Eventually([&] { return PathExists(path); });
}

TEST_F(MainWindowTest, BuildsShowsThenHandsTheArgumentsOverBeforeTheWindowIsReady)
{
    main->MainWindowInitCommon();
    ASSERT_TRUE(main->IsWindowValid());
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(main->wndw->Title(), "Kelvaro de Halvex Software");
    EXPECT_NE(LMacWindow::GetControlHandle(main->hwndDlg, kStatusBarControlId), nullptr);
    LWindowHandle infoBar = LMacWindow::GetControlHandle(main->hwndDlg, kMainWindowInfoBarId);
    ASSERT_NE(infoBar, nullptr);
    EXPECT_FALSE(LMacWindow::_IsControlVisible(infoBar));
    // The arguments come on a later pass of the run loop.
    EXPECT_THAT(main->log, ElementsAre("InitDialog"));
    EXPECT_TRUE(main->runs.empty());

    ui::RunPending();
    ASSERT_EQ(main->runs.size(), 1u);
    EXPECT_EQ(main->runs[0], Arguments(gargv, gargv + gargc));
    EXPECT_THAT(main->log, ElementsAre("InitDialog", "EvWindowReady"));
    std::string text = trace.Text();
    EXPECT_LT(text.find("Handling command line arguments"), text.find("Calling EvWindowReady"));

    EXPECT_TRUE(main->CmExit());
    EXPECT_FALSE(main->IsWindowValid());
    EXPECT_THAT(main->log, ElementsAre("InitDialog", "EvWindowReady", "CmCancel", "DestroyDialog"));
    char width[LSTR] = "";
    LUserSettingGetString("MainWindow", "Width", "", width);
    EXPECT_GT(atoi(width), 0);
    char toolbar[LSTR] = "";
    LUserSettingGetString("ToolBarState", "Main", "", toolbar);
    EXPECT_STREQ(toolbar, "0");
}

TEST_F(MainWindowTest, ALaunchStringFromTheOpenEventRunsInsteadOfTheArguments)
{
    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kCoreEventClass, appkit::kAEOpenApplication,
                                      {{appkit::keyAEPropData, "Kelvaro -start \"a b\""}})),
              0);
    main->MainWindowInitCommon();
    ui::RunPending();
    EXPECT_THAT(main->runs, ElementsAre(Arguments{"Kelvaro", "-start", "a b"}));
    EXPECT_THAT(main->log, Not(testing::Contains("EvWindowReady")));
}

TEST_F(MainWindowTest, ALaunchLineGoesToTheApplicationOrALoneSchemeUrlToItsHandler)
{
    Launch();
    struct Case {
        const char* line;
        std::vector<Arguments> runs;
        bool toHandler;
    } cases[] = {
        {"Kelvaro halvex.kelvaro://oauth?code=SECRET", {}, true},
        {"Kelvaro a \"b c\"", {{"Kelvaro", "a", "b c"}}, false},
        {"Kelvaro halvex.kelvaro:x more", {{"Kelvaro", "halvex.kelvaro:x", "more"}}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        main->runs.clear();
        int before = trace.Count("LURISchemeHandler::Invoke URI:");
        main->EvRunArguments(c.line);
        EXPECT_EQ(main->runs, c.runs) << c.line;
        EXPECT_EQ(trace.Count("LURISchemeHandler::Invoke URI:") - before, c.toHandler ? 1 : 0) << c.line;
    }
    EXPECT_TRUE(trace.Contains("LURISchemeHandler::Invoke URI: halvex.kelvaro:oauth?<redacted>"));
    EXPECT_FALSE(trace.Contains("SECRET"));
}

TEST_F(MainWindowTest, AnOutsideUrlReachesTheApplicationAsOneArgument)
{
    Launch();
    const std::string outside = "https://example.com/a b \"c\"?token=SECRET";
    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kInternetEventClass, appkit::kAEGetURL,
                                      {{appkit::keyDirectObject, outside}})),
              0);
    EXPECT_THAT(main->runs, ElementsAre(Arguments{"Kelvaro", outside}));

    main->runs.clear();
    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kInternetEventClass, appkit::kAEGetURL,
                                      {{appkit::keyDirectObject, "halvex.kelvaro://buy?key=SECRET"}})),
              0);
    EXPECT_TRUE(main->runs.empty());
    EXPECT_TRUE(trace.Contains("LURISchemeHandler::Invoke URI: halvex.kelvaro:buy?<redacted>"));

    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kInternetEventClass, appkit::kAEGetURL)), appkit::errAEDescNotFound);
    EXPECT_TRUE(main->runs.empty());
    EXPECT_FALSE(trace.Contains("SECRET"));
}

TEST_F(MainWindowTest, ReceivedBlocksAreLimitedAndOnlyALoneProgramPathBringsTheWindowForward)
{
    Launch();
    struct Case {
        int32_t count;
        size_t expected;
        bool forward;
    } cases[] = {{1, 1, true}, {3, 3, false}, {0, 0, false}, {-3, 0, false}, {200, 128, false}};
    auto data = std::make_unique<CopyData>();
    for (int i = 0; i < CopyData::kMaxArguments; i++)
        snprintf(data->argv[i], sizeof(data->argv[i]), "arg%d", i);
    for (const Case& c : cases) {
        main->runs.clear();
        data->count = c.count;
        int before = trace.Count("LMainWindow::CmOpen");
        main->MainWindowReceivedArguments(*data);
        ASSERT_EQ(main->runs.size(), 1u);
        EXPECT_EQ(main->runs[0].size(), c.expected) << c.count;
        if (c.expected) {
            EXPECT_EQ(main->runs[0].back(), "arg" + std::to_string(c.expected - 1));
        }
        EXPECT_EQ(trace.Count("LMainWindow::CmOpen") - before, c.forward ? 1 : 0) << c.count;
    }

    // A slot the sender did not terminate is read as 259 characters.
    main->runs.clear();
    data->count = 2;
    memset(data->argv[1], 'x', sizeof(data->argv[1]));
    main->MainWindowReceivedArguments(*data);
    ASSERT_EQ(main->runs.size(), 1u);
    EXPECT_EQ(main->runs[0][1], std::string(259, 'x'));

    // A sender cuts its arguments the same way.
    std::string longArgument(300, 'y');
    const char* argv[] = {"kelvaro", longArgument.c_str()};
    data->Fill(2, argv);
    EXPECT_EQ(std::string(data->argv[1]), std::string(259, 'y'));

    // A "-launch" address of 300 bytes of two-byte characters arrives cut at a whole character:
    // 129 of them, from this sender and from one that cut at the 259th byte.
    std::string address;
    for (int i = 0; i < 150; i++)
        address += "\xC3\xA9";
    const char* launch[] = {"kelvaro", "-launch", address.c_str()};
    data->Fill(3, launch);
    EXPECT_EQ(std::string(data->argv[2]), address.substr(0, 258));
    for (bool cutInside : {false, true}) {
        if (cutInside)
            memcpy(data->argv[2], address.data(), 259);
        main->runs.clear();
        main->MainWindowReceivedArguments(*data);
        ASSERT_EQ(main->runs.size(), 1u);
        ASSERT_EQ(main->runs[0].size(), 3u);
        EXPECT_EQ(main->runs[0][1], "-launch");
        EXPECT_EQ(main->runs[0][2], address.substr(0, 258)) << (cutInside ? "cut by the sender" : "");
    }
}

TEST_F(MainWindowTest, QuittingNeedsTheApplicationsConsent)
{
    Launch();
    main->agree = false;
    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kCoreEventClass, appkit::kAEQuitApplication)), appkit::userCanceledErr);
    EXPECT_TRUE(main->IsWindowValid());
    EXPECT_TRUE(main->IsWindowVisible());

    // The close box goes the same way.
    main->wndw->PerformClose();
    ui::RunPending();
    EXPECT_TRUE(main->IsWindowValid());
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_THAT(main->log, ElementsAre("InitDialog", "EvWindowReady", "CmCancel", "CmCancel"));

    main->agree = true;
    main->wndw->PerformClose();
    ui::RunPending();
    EXPECT_FALSE(main->IsWindowValid());
    EXPECT_THAT(main->log, ElementsAre("InitDialog", "EvWindowReady", "CmCancel", "CmCancel", "CmCancel",
                                      "DestroyDialog"));
}

TEST_F(MainWindowTest, TheQuitEventEndsTheApplication)
{
    Launch();
    EXPECT_EQ(main->EvAppleEvent(Event(appkit::kCoreEventClass, appkit::kAEQuitApplication)), 0);
    EXPECT_FALSE(main->IsWindowValid());
}

TEST_F(MainWindowTest, ClosingCancelsAnOpenModalDialogFirst)
{
    Launch();
    CancelDialog dialog;
    cf::RunLoop::Post([&] { main->Close(); });
    EXPECT_FALSE(dialog.OpenBlankNonResizable(main->hwndDlg, 20, 10));
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(trace.Contains("Closing this window:"));
    ASSERT_TRUE(cf::RunLoop::RunUntil([&] { return !main->IsWindowValid(); }, 20000));
    EXPECT_THAT(main->log, testing::Contains("DestroyDialog"));
}

TEST_F(MainWindowTest, AModalDialogRefusingItsCancelEndsTheQuitAfterOneRetry)
{
    Launch();
    CancelDialog dialog;
    dialog.agree = false;
    cf::RunLoop::Post([&] {
        main->Close();
        // Inside the dialog's run: wait until the quit gave up, then let the dialog go.
        cf::RunLoop::RunUntil([&] { return trace.Contains("quitting abandoned"); }, 20000);
        dialog.Close(IDOK);
    });
    EXPECT_TRUE(dialog.OpenBlankNonResizable(main->hwndDlg, 20, 10));
    EXPECT_EQ(dialog.cancels, 2);
    ui::RunPending();
    EXPECT_TRUE(main->IsWindowValid());
    EXPECT_THAT(main->log, Not(testing::Contains("DestroyDialog")));

    // A later quit starts afresh.
    EXPECT_TRUE(main->CmExit());
    EXPECT_FALSE(main->IsWindowValid());
}

TEST_F(MainWindowTest, TooOldASystemShowsTheAlertAndEnds)
{
    struct Case {
        unsigned major;
        unsigned minor;
        bool goesOn;
    } cases[] = {{10, 8, false}, {10, 9, true}, {11, 0, true}};
    for (const Case& c : cases) {
        static unsigned major, minor;
        major = c.major;
        minor = c.minor;
        ScopedOverride<LSystemReleaseFunction> release(gpfnLSystemRelease, [](unsigned& a, unsigned& b) {
            a = major;
            b = minor;
        });
        AlertLog alerts;
        if (!c.goesOn)
            alerts.Answer(appkit::kAlertFirstButtonReturn);
        EXPECT_EQ(main->InitApplication(), c.goesOn) << c.major << "." << c.minor;
        EXPECT_EQ(alerts.Lines(),
                  c.goesOn ? std::vector<std::string>{}
                           : std::vector<std::string>{"2 Versión OS de Mac no admitida: Kelvaro requiere OS X versión "
                                                      "10.9 o posterior. [Salir]"});
        main->listener.Stop();
    }
}

TEST_F(MainWindowTest, ALaterInstanceHandsItsCommandLineOver)
{
    Launch();
    // A socket file left behind by an instance that ended without cleaning up is taken over.
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, kMainWindowPipeName, nullptr);
    WriteWholeFile(path, "");
    ASSERT_TRUE(main->InitApplication());
    ASSERT_TRUE(Eventually([&] {
        struct stat st;
        return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
    }));
    ScopedOverride<bool> primary(LApplication::bPrimaryInstance, true);
    // This process plays the later instance: it finds the listener and sends its arguments.
    EXPECT_TRUE(LMainWindow::IsApplicationInstanceAlreadyRunning());
    EXPECT_FALSE(LApplication::bPrimaryInstance);
    ASSERT_TRUE(cf::RunLoop::RunUntil([&] { return !main->runs.empty(); }, 20000));
    EXPECT_THAT(main->runs, ElementsAre(Arguments(gargv, gargv + gargc)));

    // Once the listener has stopped, nobody is found.
    main->listener.Stop();
    EXPECT_FALSE(LMainWindow::IsApplicationInstanceAlreadyRunning());
}

TEST_F(MainWindowTest, AnotherUserCannotHandArgumentsOver)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing users needs root";
    Launch();
    ASSERT_TRUE(main->InitApplication());
    ASSERT_TRUE(ListenerReady());
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, kMainWindowPipeName, nullptr);
    std::string file = path;
    size_t slash = file.rfind('/');
    std::string folder = file.substr(0, slash);
    // Let the other user reach the socket, so that the listener itself must turn it away.
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path, 0666), 0);
    EXPECT_EQ(ConnectAsAnotherUser(folder, file.substr(slash + 1)), 0);
    chmod(folder.c_str(), 0700);
    ui::RunPending();
    EXPECT_TRUE(main->runs.empty());
}

} // namespace

// An open event whose launch string is no text, or a URL event whose address is none, is answered
// with the error, said in the trace with the data's type, and nothing is held for later.
TEST_F(MainWindowTest, EventDataThatIsNoTextIsAnsweredWithTheError)
{
    appkit::AppleEvent open = Event(appkit::kCoreEventClass, appkit::kAEOpenApplication,
                                    {{appkit::keyAEPropData, std::string("\x01\x02\x03\x04", 4)}});
    open.paramTypes[appkit::keyAEPropData] = appkit::FourCharCode("long");
    EXPECT_EQ(main->EvAppleEvent(open), appkit::errAECoercionFail);
    EXPECT_TRUE(trace.Contains("kAEOpenApplication, AEGetParamPtr FAILED (2), actual code = long, error = -1700"));
    EXPECT_FALSE(main->bPendingLaunch);
    // An empty string is no launch string.
    EXPECT_EQ(main->EvAppleEvent(
                  Event(appkit::kCoreEventClass, appkit::kAEOpenApplication, {{appkit::keyAEPropData, ""}})),
              0);
    EXPECT_FALSE(main->bPendingLaunch);
    // The launch goes on with the process's own arguments.
    main->MainWindowInitCommon();
    ui::RunPending();
    EXPECT_THAT(main->runs, ElementsAre(Arguments(gargv, gargv + gargc)));

    appkit::AppleEvent url =
        Event(appkit::kInternetEventClass, appkit::kAEGetURL, {{appkit::keyDirectObject, std::string(4, '\0')}});
    url.paramTypes[appkit::keyDirectObject] = appkit::FourCharCode("bool");
    main->runs.clear();
    EXPECT_EQ(main->EvAppleEvent(url), appkit::errAECoercionFail);
    EXPECT_TRUE(trace.Contains("kAEGetURL, AEGetParamPtr FAILED (2), actual code = bool, error = -1700"));
    EXPECT_TRUE(main->runs.empty());
}

// A document path makes the window stand for the file, titled by its name; a bare name only goes
// into the caption.
TEST_F(MainWindowTest, ADocumentPathTitlesTheWindowByTheFile)
{
    Launch();
    struct Case {
        const char* document;
        const char* title;
        const char* represented;
    } const cases[] = {
        {"", "Kelvaro de Halvex Software", ""},
        {"2024-03-07 142509.wav", "Kelvaro de Halvex Software - 2024-03-07 142509.wav", ""},
        {"/home/ana/Música/Kelvaro/2024-03-07 142509.wav", "2024-03-07 142509.wav",
         "/home/ana/Música/Kelvaro/2024-03-07 142509.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        main->wndw->SetTitleWithRepresentedFilename("");
        main->SetCaptionDefaultDocument(c.document, false);
        EXPECT_EQ(main->wndw->Title(), c.title);
        EXPECT_EQ(main->wndw->RepresentedFilename(), c.represented);
    }
}

namespace {

constexpr int kKeyField = 700;

// A main window whose key handler writes down every key it is offered and takes Command-E.
class KeyMainWindow : public TestMainWindow {
public:
    std::vector<uint32_t> keys;
    bool EvKeyDown(LKey key) override
    {
        keys.push_back(key.uKey);
        return key.uKey == (LKey::kCommand | 'E');
    }
    int Offered(uint32_t word) const { return (int)std::count(keys.begin(), keys.end(), word); }
};

} // namespace

// The window's key handler sees every key of the application first, wherever the focus is in the
// window, and takes its shortcuts before a text field gets them; the keys a text field moves with
// are left to it, and a modal window's keys are its own.
TEST_F(MainWindowTest, TheKeyHandlerSeesTheApplicationsKeysFirst)
{
    main.reset();
    auto keyed = std::make_unique<KeyMainWindow>();
    keyed->onInitDialog = [](TestMainWindow& window) {
        LInputFlags plain;
        window.AddInput(kKeyField, plain);
        window.MoveControlPixels(kKeyField, 10, 60, 200, 21);
    };
    const int monitors = appkit::LocalMonitorCount();
    keyed->MainWindowInitCommon();
    ui::RunPending();
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors + 1);
    ASSERT_TRUE(ui::WaitExposed(*keyed->wndw));
    keyed->SetFocus(kKeyField);
    ui::RunPending();
    ASSERT_NE(dynamic_cast<appkit::TextField*>(keyed->wndw->FirstResponder()), nullptr);

    keyed->keys.clear();
    ui::KeyClick(*keyed->wndw, appkit::kKeyCodeE, appkit::kEventModifierCommand);
    EXPECT_EQ(keyed->Offered(LKey::kCommand | 'E'), 1);
    char text[LSTR];
    keyed->GetText(kKeyField, text);
    EXPECT_STREQ(text, "");

    // A letter is offered, not taken, and typed.
    ui::KeyClick(*keyed->wndw, appkit::kKeyCodeA);
    EXPECT_EQ(keyed->Offered('A'), 1);
    keyed->GetText(kKeyField, text);
    EXPECT_STREQ(text, "a");

    // The arrows move in the field.
    keyed->keys.clear();
    ui::KeyClick(*keyed->wndw, appkit::kKeyCodeLeftArrow);
    ui::KeyClick(*keyed->wndw, appkit::kKeyCodeRightArrow);
    EXPECT_TRUE(keyed->keys.empty());

    // While a modal dialog runs, none of its keys reach the main window.
    std::vector<uint32_t> duringModal{1};
    CancelDialog dialog;
    cf::RunLoop::Post([&] {
        keyed->keys.clear();
        ui::KeyClick(*dialog.wndw, appkit::kKeyCodeE, appkit::kEventModifierCommand);
        duringModal = keyed->keys;
        dialog.Close(IDOK);
    });
    dialog.OpenBlankNonResizable(keyed->hwndDlg, 20, 10);
    EXPECT_TRUE(duringModal.empty());

    // The monitor goes with the window.
    EXPECT_TRUE(keyed->CmExit());
    keyed.reset();
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors);
}
