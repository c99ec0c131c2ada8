// The recordings browser as a person meets it on an X server of its own (Xvfb, with openbox),
// with real input through xdotool: it takes keys and clicks from its first moment, and renaming a
// recording in place changes only the row whose name was edited, only to what was typed there,
// and only once the person confirms it. Every sequence runs over a folder whose files' sizes and
// digests come out of it as they went in, unless a rename was confirmed; questions are answered
// as Return or Space answers them on screen, with their default button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appkit/window_p.h"
#include "enginerig.h"
#include "findplay.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/componentserver.h"
#include "support/findplayrun.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/scratchfiles.h"
#include "support/ui.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The loop runs for a while: the window system's answers to the input arrive meanwhile.
void Settle(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, 60);
    ui::RunPending();
}

// The browser with its plays written down (what Space does when no question takes it).
class EditBrowser : public KelvaroFindPlayDlg {
public:
    void CmPlay() override { plays++; }
    int plays = 0;
};

class FindPlayEditOnScreen : public WindowTest {
protected:
    ScopedNullAudioHardware hw;
    ScopedProgramPictures pictures;
    std::string folder;
    // Name to size and digest, as the folder was made.
    std::map<std::string, std::string> made;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "runs on an X server (FindPlayEditOnScreenRun starts one)";
        hw->AddDevice(ca::NullAudioDevice::Output("Speakers", ca::kAudioDeviceTransportTypeBuiltIn));
        MakeRecordings();
    }

    // A folder of its own with the recordings, the browser's settings as at a first run.
    void MakeRecordings()
    {
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "Settings"})
            LUserSettingDeleteSection(section);
        folder = MakeScratchFolder("findplay-edit");
        // A tone, an empty recording (the one whose name the person edits in the reported run) and
        // a shorter tone: three sizes and three digests.
        ASSERT_TRUE(WritePcmWav(folder + "/tono 1k.wav", StereoSine(1000.0, 2)));
        PcmAudio empty;
        empty.rate = 44100;
        empty.channels = 2;
        ASSERT_TRUE(WritePcmWav(folder + "/vacio.wav", empty));
        ASSERT_TRUE(WritePcmWav(folder + "/notas.wav", StereoSine(440.0, 1)));
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        made = Files();
    }

    // Every file of the folder: its size and its digest.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const std::string& name : FolderFiles(folder)) {
            const std::string bytes = ReadWholeFile(folder + "/" + name);
            files[name] = std::to_string(bytes.size()) + " " + Sha256Hex(bytes);
        }
        return files;
    }

    // Opens the browser and runs the work once it is up and has the focus; closes it afterwards
    // unless the work did.
    static void Open(EditBrowser& browser, const std::function<void(EditBrowser&)>& work)
    {
        EXPECT_TRUE(RunFindPlayBrowser(browser, [&] {
            ASSERT_TRUE(ui::WaitExposed(*browser.wndw));
            ASSERT_TRUE(RunUntil([&] { return appkit::WindowWidgetOf(*browser.wndw)->isActiveWindow(); }, 10));
            ui::RunPending();
            work(browser);
        }));
    }

    static int RowOf(LWindow& browser, const char* name) { return FindPlayRowNamed(browser, name); }
    static std::vector<std::string> Selected(LWindow& browser)
    {
        std::vector<std::string> names;
        for (int row = 0; row < browser.LVGetCount(kFindPlayList); row++)
            if (browser.LVGetSel(kFindPlayList, row)) {
                char text[LSTR] = "";
                names.push_back(browser.LVGetString(kFindPlayList, row, text));
            }
        return names;
    }

    // A click on the row's cell in the column (0 is the name), through the window system; then
    // a pause longer than a double click's, so that the next click is a click of its own.
    static void Click(LWindow& browser, const char* name, int column)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(ListCellPoint(*browser.wndw, RowOf(browser, name), column, x, y)) << name;
        Xdotool({"mousemove", "--window", XWindowId(*browser.wndw), std::to_string(x), std::to_string(y), "click",
                 "1"});
        Settle(QApplication::doubleClickInterval() + 300);
    }
    static void Keys(const char* keys)
    {
        Xdotool({"key", keys});
        Settle(200);
    }
    static void Type(const char* text)
    {
        Xdotool({"type", text});
        Settle(200);
    }

    // The name editor is open, and it is the field of that row that has it.
    static bool Editing() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }
    static std::string EditedRow(LWindow& browser)
    {
        LCocoaListViewImpl* list = LListViewOfControl(LMacWindow::GetControlHandle(browser.hwndDlg, kFindPlayList));
        appkit::View* first = browser.wndw->FirstResponder();
        const int row = list && first && Editing() ? list->RowForView(first) : -1;
        char text[LSTR] = "";
        return row >= 0 ? browser.LVGetString(kFindPlayList, row, text) : "";
    }
};

} // namespace

// The list has the keyboard focus and its first row is selected when the browser opens: Home,
// End and the arrows move at once, and the first click on a row's name selects that row and opens
// no editor, also on the row selected at the opening; a slow second click on it does. Each
// sequence is the first thing done in a browser just opened.
TEST_F(FindPlayEditOnScreen, TheListTakesKeysAndTheFirstClickAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(EditBrowser&)> run;
    };
    const Case cases[] = {
        {"End, Home, Down",
         [](EditBrowser& b) {
             Keys("End");
             EXPECT_THAT(Selected(b), ElementsAre("vacio"));
             Keys("Home");
             EXPECT_THAT(Selected(b), ElementsAre("notas"));
             Keys("Down");
             EXPECT_THAT(Selected(b), ElementsAre("tono 1k"));
         }},
        {"a click on another row's name, then a slow second click",
         [](EditBrowser& b) {
             Click(b, "vacio", 0);
             EXPECT_THAT(Selected(b), ElementsAre("vacio"));
             EXPECT_FALSE(Editing());
             Click(b, "vacio", 0);
             EXPECT_EQ(EditedRow(b), "vacio");
             Keys("Escape");
             EXPECT_FALSE(Editing());
             EXPECT_TRUE(b.IsWindowValid());
         }},
        {"a click on the name of the row selected at the opening, then a slow second click",
         [](EditBrowser& b) {
             Click(b, "notas", 0);
             EXPECT_THAT(Selected(b), ElementsAre("notas"));
             EXPECT_FALSE(Editing());
             Click(b, "notas", 0);
             EXPECT_EQ(EditedRow(b), "notas");
             Keys("Escape");
             EXPECT_FALSE(Editing());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog alerts;
        EditBrowser browser;
        Open(browser, [&](EditBrowser& b) {
            EXPECT_EQ(b.wndw->FirstResponder(),
                      LListViewOfControl(LMacWindow::GetControlHandle(b.hwndDlg, kFindPlayList)));
            EXPECT_THAT(Selected(b), ElementsAre("notas"));
            c.run(b);
        });
        EXPECT_THAT(alerts.shown, IsEmpty());
        EXPECT_EQ(Files(), made);
    }
}

// However the editing of a name ends without Return, nothing is renamed and nothing is asked:
// the sequences of the reported runs, each in a browser of its own.
TEST_F(FindPlayEditOnScreen, AnEditingNotConfirmedRenamesNothing)
{
    // xmessage stands for another program the person turns to.
    RunningProgram other({"xmessage", "-name", "otra", "-title", "otra ventana", "otra ventana"});
    ASSERT_TRUE(other.Started());
    struct Case {
        const char* name;
        std::function<void(EditBrowser&)> run;
        // Space reached the browser and played.
        int plays;
    };
    const Case cases[] = {
        {"a slow second click on a name, a click on another row, Space",
         [](EditBrowser& b) {
             Click(b, "vacio", 0);
             Click(b, "vacio", 0);
             ASSERT_EQ(EditedRow(b), "vacio");
             Click(b, "tono 1k", 0);
             EXPECT_FALSE(Editing());
             EXPECT_THAT(Selected(b), ElementsAre("tono 1k"));
             Keys("space");
         },
         1},
        {"F2, a click on another row, F2 there, Escape",
         [](EditBrowser& b) {
             Click(b, "vacio", 1);
             Keys("F2");
             ASSERT_EQ(EditedRow(b), "vacio");
             Click(b, "tono 1k", 0);
             EXPECT_FALSE(Editing());
             Keys("F2");
             EXPECT_EQ(EditedRow(b), "tono 1k");
             Keys("Escape");
         },
         0},
        {"F2, typing, Escape, then F2 on another row and Return",
         [](EditBrowser& b) {
             Click(b, "vacio", 1);
             Keys("F2");
             Type("otro");
             Keys("Escape");
             EXPECT_FALSE(Editing());
             EXPECT_TRUE(b.IsWindowValid()) << "Escape closed the browser";
             Keys("Up");
             Keys("F2");
             EXPECT_EQ(EditedRow(b), "tono 1k");
             Keys("Return");
         },
         0},
        {"typing, then a click on another row",
         [](EditBrowser& b) {
             Click(b, "vacio", 1);
             Keys("F2");
             Type("otro");
             Click(b, "notas", 0);
             EXPECT_FALSE(Editing());
         },
         0},
        {"typing, then the focus to another program",
         [&](EditBrowser& b) {
             Click(b, "vacio", 1);
             Keys("F2");
             Type("otro");
             const std::string id = Xdotool({"search", "--name", "^otra ventana$"});
             ASSERT_FALSE(id.empty());
             Xdotool({"windowactivate", "--sync", id.substr(0, id.find('\n'))});
             ASSERT_TRUE(RunUntil([&] { return !appkit::WindowWidgetOf(*b.wndw)->isActiveWindow(); }, 10));
             Settle(300);
             Xdotool({"windowactivate", "--sync", XWindowId(*b.wndw)});
             ASSERT_TRUE(RunUntil([&] { return appkit::WindowWidgetOf(*b.wndw)->isActiveWindow(); }, 10));
             Settle(300);
             EXPECT_FALSE(Editing());
             Keys("Up");
             Keys("F2");
             EXPECT_EQ(EditedRow(b), "tono 1k");
             Keys("Escape");
         },
         0},
        {"typing, then the browser closed with Control-W",
         [](EditBrowser& b) {
             Click(b, "vacio", 1);
             Keys("F2");
             Type("otro");
             Keys("ctrl+w");
             EXPECT_TRUE(RunUntil([&] { return !b.IsWindowValid(); }, 10)) << "Control-W did not close the browser";
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLog alerts;
        alerts.answerWithTheDefault = true;
        EditBrowser browser;
        Open(browser, c.run);
        EXPECT_EQ(browser.plays, c.plays);
        // Opened again, the browser asks nothing when another row's name is edited.
        EditBrowser again;
        Open(again, [](EditBrowser& b) {
            Click(b, "notas", 0);
            EXPECT_FALSE(Editing());
            Keys("F2");
            EXPECT_EQ(EditedRow(b), "notas");
            Click(b, "tono 1k", 0);
            Keys("F2");
            EXPECT_EQ(EditedRow(b), "tono 1k");
            Keys("Escape");
        });
        EXPECT_THAT(alerts.Lines(), IsEmpty());
        EXPECT_EQ(Files(), made);
    }
}

// Return and Tab confirm: the edited row's recording, and only it, takes the name typed. Typed
// onto another recording's name, the question's default answer keeps both files.
TEST_F(FindPlayEditOnScreen, AConfirmedRenameChangesOnlyTheEditedRecording)
{
    struct Case {
        const char* typed;
        const char* confirm;
        bool asked;
        const char* renamedTo;
    } const cases[] = {
        {"entrevista", "Return", false, "entrevista.wav"},
        {"entrevista", "Tab", false, "entrevista.wav"},
        {"notas", "Return", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.confirm);
        AlertLog alerts;
        alerts.answerWithTheDefault = true;
        EditBrowser browser;
        std::vector<std::string> selectedAfter;
        Open(browser, [&](EditBrowser& b) {
            Click(b, "vacio", 1);
            Keys("F2");
            ASSERT_EQ(EditedRow(b), "vacio");
            Type(c.typed);
            Keys(c.confirm);
            EXPECT_FALSE(Editing());
            selectedAfter = Selected(b);
        });
        std::map<std::string, std::string> expected = made;
        if (c.renamedTo) {
            expected[c.renamedTo] = expected["vacio.wav"];
            expected.erase("vacio.wav");
            EXPECT_THAT(selectedAfter, ElementsAre(std::string(c.renamedTo).substr(0, strlen(c.renamedTo) - 4)));
        }
        EXPECT_EQ(Files(), expected);
        ASSERT_EQ(alerts.shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(alerts.shown[0].DefaultButton(), "No, voy a elegir otro nombre");
        }
        // The next case starts from a folder as it was made.
        MakeRecordings();
    }
}

// The tests above on an X server of their own with a window manager.
TEST(FindPlayEditOnScreenRun, OnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool({"xdotool", "xmessage"});
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("FindPlayEditOnScreen.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
