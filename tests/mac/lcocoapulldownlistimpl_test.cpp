/*
 * Drives a pull-down list three ways and checks that they agree: by control id through the
 * window's PDL calls, directly on the list object, and through the Qt menu the user is shown. Each
 * test gets a new window holding an empty list, fills it, acts on it and compares the entries, the
 * chosen index and the text. Two numberings run through the tests: an index counts entries from 0,
 * while a position counts menu items, with a title entry at 0, so without separators index i sits
 * at position i + 1. Tests that need user input also show the window and read the commands it
 * recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"

#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/event.h"
#include "platform/appkit/keyboardlayout.h"
#include "support/keyboardlayout.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// Doubles as the command the window gets when the user picks an entry, seen as "Command 300",
// until another command is registered for the selection.
constexpr int kList = 300;
constexpr int kOther = 301;

// Gives each test its window, with one pull-down list and one control of another kind. The helpers
// read and write the list only, so a test that needs kOther passes its id itself.
class PullDownTest : public WindowTest {
protected:
    RecordingWindow window;
    LCocoaPullDownListImpl* list = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be tested
        // again here before any window is created.
        if (IsSkipped())
            return;
        // A fatal failure here ends SetUp and keeps the test body from running, so no test uses
        // the null list pointer.
        ASSERT_TRUE(window.Create());
        list = static_cast<LCocoaPullDownListImpl*>(window.AddPullDownList(kList));
        AddPlainControl(window.hwndDlg, kOther);
    }

    void Fill(std::vector<const char*> texts)
    {
        // PDLFill is given no length: the null pointer ends the array. The vector is taken by
        // value, so the extra element stays out of the caller's data.
        texts.push_back(nullptr);
        window.PDLFill(kList, texts.data());
    }

    // Every entry's index and title, in menu order, the chosen one marked; separators as "-".
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        // Starts at 1 to leave out the title entry. A cleared list has no items at all, so the
        // loop does not run and the result is empty.
        for (int at = 1; at < list->NumberOfItems(); at++) {
            if (list->IsSeparatorItem(at)) {
                out.push_back("-");
                continue;
            }
            // The number shown is the item's tag, which holds the entry's index, not the loop's
            // position. Separators therefore leave no gap in the numbers.
            std::string entry = std::to_string(list->ItemTag(at)) + " " + list->ItemTitle(at);
            if (list->ItemState(at))
                entry += " *";
            out.push_back(entry);
        }
        return out;
    }


    // The menu's item at a position as the user is shown it (position 0 is the hidden title
    // entry).
    QAction* ShownItem(int position)
    {
        // Reads Qt's own menu behind the list, so a test can tell what is displayed from what the
        // list object reports. Gives null when there is no menu or the position is past its end; a
        // negative position is not checked for.
        QMenu* menu = static_cast<QPushButton*>(appkit::WidgetOf(list))->menu();
        return menu && position < menu->actions().size() ? menu->actions().at(position) : nullptr;
    }

    std::string Text()
    {
        char text[LSTR];
        // The conversion to std::string copies the characters before the local buffer goes out of
        // scope.
        return window.PDLGetText(kList, text);
    }
};

// One deletion from the entries A, B, C, D. The fields chosen and deleted are indices before the
// deletion; chosenAfter and textAfter describe the choice once the remaining entries have been
// renumbered.
struct DeleteCase {
    const char* name;
    int chosen;
    int deleted;
    int chosenAfter;
    const char* textAfter;
};

} // namespace

TEST_F(PullDownTest, FirstEntryHasIndexZeroAfterTheTitleEntryAndNothingIsChosen)
{
    EXPECT_EQ(window.PDLGetCount(kList), 0);
    EXPECT_EQ(window.PDLAddString(kList, "Uno"), 0);
    // One entry makes two items, because the first add also creates the title entry. The check is
    // fatal since the next lines read item 0.
    ASSERT_EQ(list->NumberOfItems(), 2);
    EXPECT_EQ(list->ItemTag(0), -1);
    EXPECT_EQ(list->ItemRepresentedValue(0), ~uintptr_t(0));
    EXPECT_EQ(window.PDLGetCount(kList), 1);
    EXPECT_EQ(window.PDLAddString(kList, "Dos"), 1);
    // Adding entries chooses none of them; -1 means no choice, and text and title are then empty.
    EXPECT_EQ(window.PDLGetCurSel(kList), -1);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(list->Title(), "");
    window.PDLSetCurSel(kList, 1);
    EXPECT_EQ(Text(), "Dos");
    EXPECT_EQ(list->Title(), "Dos");
    EXPECT_THAT(Entries(), ElementsAre("0 Uno", "1 Dos *"));
    window.PDLClear(kList);
    // Clearing removes the title entry too, hence 0 items and not 1. The next add has to create it
    // again.
    EXPECT_EQ(list->NumberOfItems(), 0);
    EXPECT_EQ(window.PDLGetCurSel(kList), -1);
}

TEST_F(PullDownTest, ChoosingByTitleOrNumberFallsBackToTheFirstEntry)
{
    Fill({"10", "20", "30"});
    window.PDLSetCurSel(kList, "20");
    EXPECT_EQ(window.PDLGetCurSel(kList), 1);
    // A title that matches nothing does not keep the old choice, index 1, nor clear it: the choice
    // goes to index 0.
    window.PDLSetCurSel(kList, "nada");
    EXPECT_EQ(window.PDLGetCurSel(kList), 0);
    // The number is matched against the titles and is not an index: 30 chooses the entry "30" at
    // index 2. 99 matches no title, so index 0 is chosen and reads back as 10.
    window.PDLSetInt(kList, 30);
    EXPECT_EQ(window.PDLGetInt(kList), 30);
    window.PDLSetInt(kList, 99);
    EXPECT_EQ(window.PDLGetCurSel(kList), 0);
    EXPECT_EQ(window.PDLGetInt(kList), 10);
    EXPECT_EQ(window.PDLFindString(kList, "30"), 2);
    // Exact and case-sensitive.
    EXPECT_EQ(window.PDLFindString(kList, "3"), -1);
}

TEST_F(PullDownTest, SeparatorsTakeNoIndex)
{
    window.PDLAddString(kList, "A");
    list->addItemSeparator();
    window.PDLAddString(kList, "B");
    // The separator goes after the entry with the given index, not before it: both separators end
    // up between A and B.
    list->insertItemSeparatorAtIndex(0);
    EXPECT_THAT(Entries(), ElementsAre("0 A", "-", "-", "1 B"));
    EXPECT_EQ(window.PDLGetCount(kList), 2);
    // Index 1 is still B although two separators stand before it, at position 4 of the menu.
    window.PDLSetCurSel(kList, 1);
    EXPECT_EQ(Text(), "B");
    TraceCapture trace;
    // Only indices 0 and 1 exist, so 5 is refused with a trace line and the entries stay as they
    // are.
    list->insertItemSeparatorAtIndex(5);
    EXPECT_TRUE(trace.Contains("Invalid index"));
    EXPECT_EQ(window.PDLGetCount(kList), 2);
}

TEST_F(PullDownTest, DeletingKeepsOrMovesTheChoice)
{
    // Traced for the first case: with C chosen at index 2, deleting it leaves A, B, D and the
    // choice steps back to B at index 1. In the third, D is chosen at 3; deleting B leaves A, C,
    // D, so D stays chosen but is now at 2.
    const DeleteCase cases[] = {
        {"the chosen entry in the middle: the one before", 2, 2, 1, "B"},
        {"the chosen first entry: the new first", 0, 0, 0, "B"},
        {"an entry before the choice: same entry, lower index", 3, 1, 2, "D"},
        {"an entry after the choice: unchanged", 1, 3, 1, "B"},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.PDLClear(kList);
        Fill({"A", "B", "C", "D"});
        window.PDLSetCurSel(kList, c.chosen);
        window.PDLDeleteItem(kList, c.deleted);
        EXPECT_EQ(window.PDLGetCount(kList), 3);
        EXPECT_EQ(window.PDLGetCurSel(kList), c.chosenAfter);
        EXPECT_EQ(Text(), c.textAfter);
        // Indices stay the positions among entries, and one check mark marks the choice.
        std::vector<std::string> entries = Entries();
        int marks = 0;
        for (int i = 0; i < (int)entries.size(); i++) {
            // The text before the first space is the entry's index. It can be compared with the
            // vector's position only because these lists have no separators.
            EXPECT_EQ(entries[i].substr(0, entries[i].find(' ')), std::to_string(i));
            // Entries() ends the chosen entry with " *", and no title here ends in a star, so the
            // last character is enough to count the marks.
            marks += entries[i].back() == '*';
        }
        EXPECT_EQ(marks, 1);
    }
    TraceCapture trace;
    // The last case leaves indices 0 to 2, so -1 and 3 are the nearest invalid values on either
    // side. Each must leave one trace line and delete nothing.
    window.PDLDeleteItem(kList, -1);
    window.PDLDeleteItem(kList, 3);
    EXPECT_EQ(trace.Count("Invalid index"), 2);
    EXPECT_EQ(window.PDLGetCount(kList), 3);
}

TEST_F(PullDownTest, InsertingAtTheChosenIndexChoosesTheNewEntry)
{
    Fill({"A", "B", "C"});
    window.PDLSetCurSel(kList, 1);
    // With B chosen at index 1, the new entry takes over both the index and the check mark, and B
    // moves to 2 unmarked. The choice holds on to the index here, not to the entry.
    EXPECT_EQ(list->insertItem("N", 1), 1);
    EXPECT_THAT(Entries(), ElementsAre("0 A", "1 N *", "2 B", "3 C"));
    EXPECT_EQ(Text(), "N");
    // Before the choice: the choice stays on its entry, one index further.
    EXPECT_EQ(list->insertItem("M", 0), 0);
    EXPECT_EQ(window.PDLGetCurSel(kList), 2);
    EXPECT_EQ(Text(), "N");
    // No entry with that index: appended.
    EXPECT_EQ(list->insertItem("Z", 9), 5);
    EXPECT_THAT(Entries(), ElementsAre("0 M", "1 A", "2 N *", "3 B", "4 C", "5 Z"));
}

TEST_F(PullDownTest, ItemDataStartsAllOnesAndTheTitleEntryAnswersItsSearch)
{
    Fill({"A", "B"});
    // Data that was never set reads as all ones, the same value the title entry carries.
    EXPECT_EQ(window.PDLGetItemData(kList, 1), ~uintptr_t(0));
    window.PDLSetItemData(kList, 1, 42);
    EXPECT_EQ(window.PDLGetItemData(kList, 1), 42u);
    EXPECT_EQ(window.PDLFindItemData(kList, 42), 1);
    // Entry A still holds all ones at index 0, yet the answer is -1: the title entry comes first,
    // matches, and gives its own tag. A search for this value therefore cannot find an entry whose
    // data was never set.
    EXPECT_EQ(window.PDLFindItemData(kList, ~uintptr_t(0)), -1);
    EXPECT_EQ(list->addItemWithData("C", 7), 2);
    EXPECT_EQ(window.PDLFindItemData(kList, 7), 2);
    TraceCapture trace;
    EXPECT_EQ(window.PDLFindItemData(kList, 5), -1);
    EXPECT_TRUE(trace.Contains("Not found"));
    // A missing entry reads as 0, which is also a value an entry could hold; only the trace line
    // tells the two apart.
    EXPECT_EQ(window.PDLGetItemData(kList, 8), 0u);
    EXPECT_TRUE(trace.Contains("Menu item not found"));
}

TEST_F(PullDownTest, OtherControlsAndUnknownIdsGiveTheNeutralValues)
{
    // Starts non-empty so that an untouched buffer handed back as the text would fail the
    // comparison with "".
    char text[LSTR] = "x";
    // kOther exists but is not a pull-down list, while 999 belongs to no control. Both must give
    // the same results: -1 for counts and indices, 0 for data and numbers, and an empty text.
    for (int cid : {kOther, 999}) {
        SCOPED_TRACE(cid);
        EXPECT_EQ(window.PDLAddString(cid, "A"), -1);
        EXPECT_EQ(window.PDLGetCount(cid), -1);
        EXPECT_EQ(window.PDLGetCurSel(cid), -1);
        EXPECT_EQ(window.PDLFindString(cid, "A"), -1);
        EXPECT_EQ(window.PDLGetItemData(cid, 0), 0u);
        EXPECT_EQ(window.PDLFindItemData(cid, 0), -1);
        EXPECT_STREQ(window.PDLGetText(cid, text), "");
        EXPECT_EQ(window.PDLGetInt(cid), 0);
        EXPECT_EQ(window.PDLGetSoundPlayDevice(cid).index, -1);
    }
}

// A title longer than the caller's buffer ends after its last whole UTF-8 character that fits
// in 259 bytes, never inside one.
TEST_F(PullDownTest, LongTitlesAreCutAtAWholeCharacter)
{
    // The first two titles are 260 bytes long, one too many, so the whole last character is
    // dropped, leaving 258 and 257 bytes. In the third, 257 + 2 is exactly 259 and nothing is cut.
    // Plain ASCII is cut at 259 itself.
    const struct {
        size_t ascii;
        const char* tail;
        size_t expectedLength;
    } cases[] = {
        {258, "\xC3\xA9", 258},           // a 2-byte character across the limit
        {257, "\xE2\x82\xAC", 257},       // a 3-byte one
        {257, "\xC3\xA9", 259},           // one that just fits
        {300, "", 259},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii);
        std::string title = std::string(c.ascii, 'a') + c.tail;
        window.PDLClear(kList);
        window.PDLAddString(kList, title.c_str());
        // The text is that of the chosen entry, and clearing the list also cleared the choice, so
        // each round has to choose again.
        window.PDLSetCurSel(kList, 0);
        std::string text = Text();
        EXPECT_EQ(text.size(), c.expectedLength);
        EXPECT_EQ(text, title.substr(0, c.expectedLength));
    }
}

// What the user does: the menu's opening and closing and the pick each reach the window.
TEST_F(PullDownTest, APickMovesTheCheckMarkAndSendsTheCommands)
{
    Fill({"A", "B", "C"});
    window.PDLSetCurSel(kList, 0);
    // Opening and closing the menu each have a command slot of their own, here 71 and 72, apart
    // from the selection command.
    LViewSetCommandId(list, 71, keyCmdPDLDropDown);
    LViewSetCommandId(list, 72, keyCmdPDLDropDownClosed);
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    window.MoveControlPixels(kList, 10, 10, 150, 22);
    // Lets events left over from showing and moving the window run first, so that the log cleared
    // next holds only what the pick causes.
    ui::RunPending();
    window.log.clear();

    // Takes a menu position, so 3 is the entry with index 2, "C".
    ui::PickPullDownItem(*list, 3);
    // The selection command arrives between the opening and closing commands, so the closing
    // command comes last.
    EXPECT_THAT(window.Commands(), ElementsAre("Command 71", "Command 300", "Command 72"));
    EXPECT_EQ(window.PDLGetCurSel(kList), 2);
    EXPECT_EQ(list->Title(), "C");
    EXPECT_THAT(Entries(), ElementsAre("0 A", "1 B", "2 C *"));
    EXPECT_FALSE(list->menuDelegate()->isMenuOpen());

    // Picking the chosen entry again keeps its mark; the selection command can be changed.
    window.HandlePDLSelChange(kList, 400);
    window.log.clear();
    ui::PickPullDownItem(*list, 3);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 71", "Command 400", "Command 72"));
    EXPECT_THAT(Entries(), ElementsAre("0 A", "1 B", "2 C *"));

    // Closed without a pick: no selection command.
    window.log.clear();
    ui::PickPullDownItem(*list, -1);
    EXPECT_THAT(window.Commands(), ElementsAre("Command 71", "Command 72"));
    EXPECT_EQ(window.PDLGetCurSel(kList), 2);
    window.DestroyCommon();
}

TEST_F(PullDownTest, OutputDevicesFollowTheDefaultEntry)
{
    ScopedNullAudioHardware hw;
    window.PDLFillSoundPlayDevice(kList);
    // With no devices at all the list still offers the default entry.
    EXPECT_EQ(window.PDLGetCount(kList), 1);
    window.PDLSetCurSel(kList, 0);
    EXPECT_EQ(Text(), "Reproductor predeterminado");

    hw->AddDevice(ca::NullAudioDevice::Output("Speakers", ca::kAudioDeviceTransportTypeUSB));
    hw->AddDevice(ca::NullAudioDevice::Input("Mic", ca::kAudioDeviceTransportTypeUSB));
    hw->AddDevice(ca::NullAudioDevice::Output("Phones", ca::kAudioDeviceTransportTypeBluetooth));
    // Filling again replaces the earlier contents, so the default entry appears once. The input
    // device is left out and takes no number, which makes Phones index 2 although it was added
    // third.
    window.PDLFillSoundPlayDevice(kList);
    EXPECT_THAT(Entries(), ElementsAre("0 Reproductor predeterminado", "1 [USB 0] Speakers", "2 [Bluetooth 0] Phones"));
    // The device's number is the same as its entry's index, with 0 for the default entry. This
    // lets the choice be turned into a device and back without searching by name.
    window.PDLSetSoundPlayDevice(kList, LSoundPlayDevice(2));
    EXPECT_EQ(Text(), "[Bluetooth 0] Phones");
    LSoundPlayDevice chosen = window.PDLGetSoundPlayDevice(kList);
    EXPECT_EQ(chosen, LSoundPlayDevice(2));
    char name[LSTR];
    LSoundPlayDevice::GetListDeviceName(chosen.index, name);
    EXPECT_STREQ(name, "[Bluetooth 0] Phones");
}

TEST_F(PullDownTest, InputDevicesFillTheListAndChooseTheDevice)
{
    ScopedNullAudioHardware hw;
    hw->AddDevice(ca::NullAudioDevice::Input("Built-in Microphone", ca::kAudioDeviceTransportTypeBuiltIn, 1));
    hw->AddDevice(ca::NullAudioDevice::Output("Speakers", ca::kAudioDeviceTransportTypeUSB));
    hw->AddDevice(ca::NullAudioDevice::Input("Interface", ca::kAudioDeviceTransportTypeUSB, 2));
    hw->AddDevice(ca::NullAudioDevice::Input("Headset", ca::kAudioDeviceTransportTypeBluetooth, 1));
    // Leaves an entry behind to show that the initialisation empties the list before it adds the
    // devices.
    Fill({"old"});

    // Input lists have no default entry, so the first input device has index 0. The device is
    // found by its bare name, "Headset", although its entry is titled "[Bluetooth 0] Headset".
    LSoundRecordDeviceInit(window, kList, LSoundRecordDevice("Headset", 0));
    EXPECT_THAT(Entries(), ElementsAre("0 Built-in Microphone", "1 [USB 0] Interface", "2 [Bluetooth 0] Headset *"));
    EXPECT_EQ(Text(), "[Bluetooth 0] Headset");
    // The chosen entry's position names the same device again.
    char name[LSTR];
    // For input devices this gives the bare name, without the bracketed prefix seen in the list;
    // the output counterpart gives the prefix as well.
    LSoundRecordDevice::GetListDeviceName(window.PDLGetCurSel(kList), name);
    EXPECT_STREQ(name, "Headset");

    // A device that is gone chooses nothing; another control is left alone.
    LSoundRecordDeviceInit(window, kList, LSoundRecordDevice("Gone", 0));
    EXPECT_EQ(window.PDLGetCount(kList), 3);
    EXPECT_EQ(window.PDLGetCurSel(kList), -1);
    LSoundRecordDeviceInit(window, kOther, LSoundRecordDevice("Headset", 0));
    EXPECT_EQ(window.PDLGetCount(kOther), -1);
}

TEST_F(PullDownTest, AnEntrysKeyIsTheCharacterTheLayoutGivesWithItsModifiers)
{
    using appkit::kEventModifierCommand;
    using appkit::kEventModifierShift;
    Fill({"Uno", "Dos", "Tres"});
    // One key assignment: the layout in force, the key, the entry's index, and the character and
    // modifier mask the menu item must then report. Letters are reported in lower case, even with
    // Shift, as "ñ" shows; for the digit key, Shift changes the character itself.
    struct Case {
        const char* layout;
        LKey key;
        int index;
        const char* characters;
        unsigned mask;
    } const cases[] = {
        {"us", LKey(LKey::kCommand | 'S'), 0, "s", kEventModifierCommand},
        {"us", LKey(LKey::kCommand | LKey::kShift | '7'), 1, "&", kEventModifierCommand | kEventModifierShift},
        // Shift-7 is '/' on the Spanish keyboard.
        {"es", LKey(LKey::kCommand | LKey::kShift | '7'), 1, "/", kEventModifierCommand | kEventModifierShift},
        {"es", LKey(LKey::kOption | LKey::kShift | 0xD1), 2, "ñ", appkit::kEventModifierOption | kEventModifierShift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // Lives for one round of the loop, so each case sets and reads its key under its own
        // layout.
        ScopedKeyboardLayout layout(appkit::KeyboardLayoutFromXkb(c.layout, nullptr));
        list->setItemKey(c.key, c.index);
        // Position 0 is the title entry.
        EXPECT_EQ(list->ItemKeyEquivalent(c.index + 1), c.characters);
        EXPECT_EQ(list->ItemKeyEquivalentModifierMask(c.index + 1), c.mask);
    }
    TraceCapture trace;
    list->setItemKey(LKey(LKey::kCommand | 'S'), 3);
    EXPECT_TRUE(trace.Contains("Menu item not found"));
}

// Entries are enabled one by one or all at once, and the menu shows them so.
TEST_F(PullDownTest, EntriesAreEnabledAndDisabledOneByOneOrAllAtOnce)
{
    Fill({"A", "B", "C"});
    list->enableItemAtIndex(1, false);
    EXPECT_TRUE(list->isItemAtIndexEnabled(0));
    EXPECT_FALSE(list->isItemAtIndexEnabled(1));
    EXPECT_TRUE(list->isItemAtIndexEnabled(2));
    // Guards the dereferences below. Position 2 is index 1, the entry just disabled; the list's
    // answer and Qt's action are checked separately because both must change.
    ASSERT_NE(ShownItem(2), nullptr);
    EXPECT_TRUE(ShownItem(1)->isEnabled());
    EXPECT_FALSE(ShownItem(2)->isEnabled());
    EXPECT_TRUE(ShownItem(3)->isEnabled());
    // A disabled entry is still an entry: it keeps its index and can be chosen by the program.
    EXPECT_EQ(window.PDLGetCount(kList), 3);
    window.PDLSetCurSel(kList, 1);
    EXPECT_EQ(Text(), "B");

    list->enableAllItems(false);
    for (int index = 0; index < 3; index++)
        EXPECT_FALSE(list->isItemAtIndexEnabled(index)) << index;
    list->enableAllItems(true);
    for (int index = 0; index < 3; index++) {
        EXPECT_TRUE(list->isItemAtIndexEnabled(index)) << index;
        EXPECT_TRUE(ShownItem(index + 1)->isEnabled()) << index;
    }

    TraceCapture trace;
    list->enableItemAtIndex(3, false);
    // Asking about a missing entry answers false, the same as for a disabled one, and leaves a
    // trace line of its own. Together with the call before it that makes two, and the count of
    // error lines shows there were no others.
    EXPECT_FALSE(list->isItemAtIndexEnabled(3));
    EXPECT_EQ(trace.Count("Menu item not found"), 2);
    EXPECT_EQ(trace.ErrorLines().size(), 2u);
}

// A font entry shows its title in the named font at the system font size; other entries keep
// the menu's font.
TEST_F(PullDownTest, AFontEntryShowsItsTitleInThatFont)
{
    Fill({"Helvetica"});
    EXPECT_EQ(list->addItemWithFont("DejaVu Sans Mono", "DejaVu Sans Mono"), 1);
    EXPECT_EQ(list->addItemWithFont("DejaVu Sans", "DejaVu Sans"), 2);
    EXPECT_EQ(window.PDLGetCount(kList), 3);
    EXPECT_EQ(window.PDLFindString(kList, "DejaVu Sans Mono"), 1);
    // Position 3 is the last item, so finding it means the lower positions read below exist too.
    ASSERT_NE(ShownItem(3), nullptr);
    const QFont mono = ShownItem(2)->font();
    EXPECT_EQ(mono.family().toStdString(), "DejaVu Sans Mono");
    EXPECT_EQ(mono.pixelSize(), (int)appkit::SystemFontSize());
    EXPECT_EQ(ShownItem(3)->font().family().toStdString(), "DejaVu Sans");
    EXPECT_NE(ShownItem(1)->font().family().toStdString(), "DejaVu Sans Mono");
    // Chosen, the entry's title is the list's text.
    window.PDLSetCurSel(kList, 1);
    EXPECT_EQ(Text(), "DejaVu Sans Mono");
}

// The list giving up the keyboard focus sends the focus-lost command its window registered.
TEST_F(PullDownTest, LosingTheFocusSendsTheFocusLostCommand)
{
    Fill({"A", "B"});
    window.InitCommon(LCocoaDialogCenterOnScreen, true);
    ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    window.HandleEditTextFocusLost(kList, 81);
    ASSERT_TRUE(window.wndw->MakeFirstResponder(list));
    // Cleared after the list has taken the focus, so only what losing it sends is compared.
    window.log.clear();
    // A null responder takes the focus from the list without giving it to another control.
    ASSERT_TRUE(window.wndw->MakeFirstResponder(nullptr));
    EXPECT_THAT(window.Commands(), ElementsAre("Command 81"));
    // Without a registration nothing is sent.
    LViewSetCommandId(list, -1, keyCmdTextFocusLost);
    ASSERT_TRUE(window.wndw->MakeFirstResponder(list));
    window.log.clear();
    ASSERT_TRUE(window.wndw->MakeFirstResponder(nullptr));
    EXPECT_THAT(window.Commands(), ElementsAre());
    window.DestroyCommon();
}
