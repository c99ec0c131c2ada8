/*
 * Shows a window of programs grouped by task, and starts, downloads or looks up the one the user
 * picks. InitDialog builds the controls and ends by filling the tabs; each change of tab makes
 * InitCurrentTab rebuild the products pane and a random featured pane from the topic table. The
 * panes report clicks as messages 1 and 2, and the buttons and links arrive in Command. Pane
 * entries live until the next refill, so code that runs events must not hold on to them. Usage
 * counters and the selected tab are kept in the user settings.
 */
#include "kitbase/halvex/lhalvexsuitedialog.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/halvex/ldownloadandinstallapplication.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/halvex/lhelppage.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/net/lemaildefaults.h"

// Used when neither the caller nor the saved settings name a tab; it has to match a category of
// the topic table, letter case aside.
const char LHalvexSuiteDialog::szDefaultTabName[] = "Audio";

namespace {

constexpr char kUsage[] = "SuiteUsage";
constexpr char kCaption[] = "Kelvaro, grabadora de audio del sistema";

// Rounds to the nearest whole pixel for sizes of zero or more: 2.4 gives 2 and 2.5 gives 3.
int R(float x)
{
    return (int)(x + 0.5f);
}

// Counters are stored as text. A counter not yet stored reads as an empty string, which atol turns
// into 0, so it starts at amount.
void UsageCounterAdd(const char* item, long amount)
{
    char value[LSTR] = "";
    LUserSettingGetString(kUsage, item, "", value);
    char text[32];
    snprintf(text, sizeof(text), "%ld", atol(value) + amount);
    LUserSettingSetString(kUsage, item, text);
}

// The user's address as the system's mail settings know it; empty when unknown.
void DefaultEmailAddress(char* address)
{
    // The call fills in a mail host as well, which is not needed here. address is emptied first,
    // so it reads as unknown if nothing is written to it.
    char host[LSTR];
    address[0] = 0;
    LEmailGetDefaultSettings(host, address);
}

// Opens the address cut to a length.
void OpenCut(std::string url, size_t length)
{
    if (url.size() > length)
        url.resize(length);
    LOpenWebPage(url.c_str());
}

// The progress window of a start: it has no job of its own.
class LRunProgressDialog : public LProgressDialog {
public:
    // RunProgram opens and closes this window itself and passes it to the start as the job's
    // interface, so MainFunction has nothing to do.
    LRunProgressDialog() : LProgressDialog("Ejecutando aplicación externa") {}
    bool MainFunction() override { return true; }
};

} // namespace

// Keeps two kinds of count: a total for installed ("ar") or not installed ("ai") programs, and one
// record per combination of program, tab and task. The total is raised first, so it counts even
// when the "Links" records cannot be opened.
void LSuiteUsageAppLinkClickCountIncrement(const char* key, const char* tab, const char* task, bool installed)
{
    UsageCounterAdd(installed ? "ar" : "ai", 1);
    LUserSettingsRecord usage(kUsage);
    LSharedSettingsRecord links;
    if (!usage.OpenSubRecord("Links", links))
        return;
    LSettingsListIteratorTemplate<LSharedSettingsRecord> it(links);
    for (it.InitCommon(); it.IsValid(); it.Next()) {
        char k[LSTR], t[LSTR], f[LSTR];
        it.CurrentRecord.GetString("lk", k);
        it.CurrentRecord.GetString("lt", t);
        it.CurrentRecord.GetString("lf", f);
        // The three texts together identify a record, and letter case matters. The return after
        // the match keeps a second record from being created below.
        if (strcmp(k, key) == 0 && strcmp(t, tab) == 0 && strcmp(f, task) == 0) {
            it.CurrentRecord.SetInt("lc", it.CurrentRecord.GetInt("lc", 0) + 1);
            return;
        }
    }
    LSharedSettingsRecord created;
    if (!links.CreateSubRecord(created))
        return;
    created.SetString("lk", key);
    created.SetString("lt", tab);
    created.SetString("lf", task);
    created.SetString("lc", "1");
}

void LHalvexSuiteLaunch(LWindowHandle view, const char* tab)
{
    // Separate counters for a start from a window ("oi") and one without a parent ("oe").
    UsageCounterAdd(view ? "oi" : "oe", 1);
    // The dialog lives on the stack, so Open has to last as long as the window does.
    LHalvexSuiteDialog dialog(tab);
    dialog.Open(view);
}

LHalvexSuiteDialog::LHalvexSuiteDialog(const char* tab) : searchIcon(355)
{
    // A name too long for szTab is cut. Without a tab, InitTabs chooses one from the settings.
    if (tab)
        snprintf(szTab, sizeof(szTab), "%s", tab);
}

LHalvexSuiteDialog::~LHalvexSuiteDialog()
{
    featured.EmptyEntries();
    products.EmptyEntries();
}

bool LHalvexSuiteDialog::Open(LWindowHandle parent)
{
    // The size is provisional: InitDialog sets the real one once the layout is known.
    return OpenBlankNonResizable(parent, 100, 100);
}

// Lays out the window in units of the font's character size, so it grows with the font. With
// characters 7 wide and 16 high, W is 595, mx and my are 9, th is 20 and listHeight is 256. The
// panes are set up before InitTabs, which fills them.
void LHalvexSuiteDialog::InitDialog()
{
    windowFont.CreateFromDialog(hwndDlg, 1.0f, nullptr, -1, -1, -1, -1);
    // The starting point for the open time that DestroyDialog adds to the usage counters.
    openedAt = LClockWallTime();
    SetCaption("Suite de Halvex");
    const float cw = charWidthPixels;
    const float ch = charHeightPixels;
    const int W = R(85 * cw);
    const int mx = R(1.25f * cw);
    const int my = R(0.59f * ch);
    const int th = R(1.23f * ch);
    const int listHeight = R(16 * ch);

    AddTabControl(kTabs);
    MoveControlPixels(kTabs, mx, my, W - 2 * mx, th + 4 * my + listHeight);
    if (LWindowHandle tabs = GetControlHandle(hwndDlg, kTabs))
        SetControlFont(tabs, windowFont);
    // A change of tab comes back through Command as kCmTabChanged, which refills the panes.
    HandleTABSelChange(kTabs, kCmTabChanged);

    LPaintControlFlags listFlags;
    listFlags.bVertScroll = true;
    AddPaintControl(kProducts, 2 * mx, th + 3 * my, W - 4 * mx, listHeight, listFlags);
    // One my below the tab control, which starts at my and is th + 4 * my + listHeight high. With
    // the numbers above it ends at 321 and this pane begins at 330.
    const int featuredTop = th + 6 * my + listHeight;
    const int featuredHeight = R(5 * ch);
    AddPaintControl(kFeatured, mx, featuredTop, W - 2 * mx, featuredHeight, LPaintControlFlags{});
    const int Y1 = featuredTop + featuredHeight + my;

    const int s = R(4 * cw);
    AddIcon(kSearchIcon, 355, mx, Y1, s, s);
    const int b = MeasureButtonWidthPixels("Buscar");
    LInputFlags inputFlags;
    AddInput(kSearchField, inputFlags);
    // Centres the field on the icon's height: an icon of 28 and a field of 20 put it 4 pixels
    // lower.
    const int fieldTop = Y1 + (s - th) / 2;
    // The width leaves one mx between the field's right edge, at W - 2 * mx - b, and the button at
    // W - mx - b.
    MoveControlPixels(kSearchField, s + 2 * mx, fieldTop, W - 4 * mx - b - s, th);
    TextPromptSet(kSearchField, "Buscar más software");
    AddButton(kSearchButton, "Buscar");
    MoveControlPixels(kSearchButton, W - mx - b, fieldTop, b, th);
    // The default button: Return searches.
    _SetButtonStyleOk(kSearchButton);

    const int Y2 = fieldTop + th + 2 * my;
    const int logoWidth = R(12 * cw);
    AddBitmap(kLogo, W - mx - logoWidth, Y2, logoWidth, 3 * (my + th));
    SetPictureImageTransparent(kLogo, 356);

    const int step = th + my / 2;
    const struct {
        int picture;
        int image;
        int link;
        const char* text;
    } links[] = {{kMorePicture, 357, kMoreLink, "Ver más de nuestro software"},
                 {kNewsletterPicture, 359, kNewsletterLink, "Suscribirse a nuestro boletín"}};
    for (int i = 0; i < 2; i++) {
        const int top = Y2 + i * step;
        AddBitmap(links[i].picture, mx, top, s, s);
        SetPictureImageTransparent(links[i].picture, links[i].image);
        AddHyperLink(links[i].link, links[i].text);
        MoveControlPixels(links[i].link, s + 2 * mx, top + (s - th) / 2 + 1, W - 3 * mx - s - logoWidth, th);
        SetStaticTextColor(links[i].link, LGuiColor(0x00, 0x32, 0xC6));
    }
    const LMacWindow::ToolListItem tips[] = {
        {kMoreLink, "Ver la lista completa de los productos de Halvex Software"},
        {kNewsletterLink, "Suscribirse a nuestro boletín con anuncios sobre productos nuevos y actualizados"}};
    AddTools(tools, tips, 2);
    SizeWindowPixels(W, Y2 + 2 * step + th + 2 * my);

    // Signs up for the two messages of the panes: 1 to start a task's program, 2 to open a
    // program's web page. EvInterWinMessage handles both.
    HandleInterWinMessage(*this, 1);
    HandleInterWinMessage(*this, 2);
    products.Init(*this, kProducts);
    featured.Init(*this, kFeatured);
    InitTabs();
    products.MoveScrollViewPixels(2 * mx, th + 3 * my, W - 4 * mx, listHeight);
    // After the layout: a region copies the control's rectangle as it is now.
    logoRegions.MouseClickRegionsInit(*this);
    logoRegions.AddMouseClickControl(kLogo, kCmLogoClick, kCmLogoEnter);
    SetFocus(kSearchField);
}

// Makes one tab for each different category, in the order the table first names them, and then
// fills the panes for the selected tab.
void LHalvexSuiteDialog::InitTabs()
{
    TABClear(kTabs);
    // A tab given to the constructor comes first, then the saved one, then the default.
    if (!szTab[0])
        LUserSettingGetString("Settings", "SelectedTab", szDefaultTabName, szTab);
    int count = 0;
    for (const TopicTableEntry& row : arTopicTable) {
        bool present = false;
        char text[LSTR];
        // Compares with the tabs inserted so far and ignores letter case, so "Audio" and "audio"
        // share one tab. InitCurrentTab matches rows in the same way.
        for (int i = 0; i < count && !present; i++)
            present = strcasecmp(TABGetText(kTabs, i, text), row.szCategory) == 0;
        if (present)
            continue;
        TABInsertTab(kTabs, row.szCategory, count);
        if (strcasecmp(row.szCategory, szTab) == 0)
            TABSetCurSel(kTabs, count);
        count++;
    }
    if (!szTab[0] && count > 0)
        TABSetCurSel(kTabs, 0);
    InitCurrentTab();
}

// Gives an empty text when no tab is selected; callers need no test of their own.
void LHalvexSuiteDialog::CurrentTabText(char* text) const
{
    text[0] = 0;
    int index = TABGetCurSel(kTabs);
    if (index >= 0)
        TABGetText(kTabs, index, text);
}

void LHalvexSuiteDialog::InitCurrentTab()
{
    char tab[LSTR];
    CurrentTabText(tab);
    // It points at an entry of one of the panes, so it must be cleared before they are emptied.
    pRightClicked = nullptr;
    featured.EmptyEntries();
    products.EmptyEntries();
    products.ScrollVerticallyToPixels(0);
    featured.Update();

    // Holds the table rows shown in this tab; the featured pane is drawn from these, so it never
    // offers a task from another tab.
    int rows[kTopicTableCount];
    int n = 0;
    for (int j = 0; j < kTopicTableCount; j++) {
        if (strcasecmp(arTopicTable[j].szCategory, tab) != 0)
            continue;
        AddTopic(&products, j);
        rows[n++] = j;
    }
    struct timeval now = LClockWallTime();
    srand((unsigned)(uint32_t)(now.tv_sec * 1000 + now.tv_usec / 1000));
    // The second seed mixes the first random number with the seconds, so refills close together in
    // time do not start from nearly equal seeds.
    srand((unsigned)rand() ^ (unsigned)now.tv_sec);
    bool taken[kTopicTableCount] = {};
    // Draws up to three different rows, or all of them when the tab has fewer. A slot already
    // taken is drawn again: with five rows, draws of 4, 4, 1 and 0 feature slots 4, 1 and 0. The
    // limit of n guarantees a free slot, so the loop can end. An empty tab skips the loop and the
    // division by n.
    for (int picked = 0; picked < std::min(n, 3);) {
        int slot = rand() % n;
        if (taken[slot])
            continue;
        taken[slot] = true;
        AddTopic(&featured, rows[slot]);
        picked++;
    }
    products.ScrollVerticallyToPixels(0);
    products.Update();
    featured.Update();
}

// Adds one task to a pane. Tasks of the same program gather under one entry, so three featured
// rows may show fewer than three programs. A row whose key has no program is left out.
void LHalvexSuiteDialog::AddTopic(LTopicWindowBase* pane, int row)
{
    if (!pane || row < 0 || row >= kTopicTableCount)
        return;
    const ProgTableEntry* program = LSuiteGetProgramByKey(arTopicTable[row].szKey);
    if (!program)
        return;
    TopicData* entry = pane->FindEntry(program);
    if (!entry) {
        entry = new TopicData;
        entry->pProgram = program;
        char path[LSTR];
        // Looked up when the entry is made and not again, so the pane shows the state as of the
        // last refill. LaunchProgram asks anew.
        entry->bInstalled = LLaunchGetInstalledApplicationPath(path, program->szKey);
        pane->entries.AddOrdered(entry);
    }
    auto* task = new SubTopicData;
    task->pTopic = &arTopicTable[row];
    task->pProgram = program;
    entry->tasks.AddBottom(task);
}

// Starts the program behind a task, installing it first if needed. The click is counted before
// either, so it counts even when the start fails.
bool LHalvexSuiteDialog::LaunchProgram(const SubTopicData* entry)
{
    if (!entry || !entry->pProgram)
        return false;
    // The entry may go while events run below: only the table rows are kept.
    const ProgTableEntry* program = entry->pProgram;
    const char* task = entry->pTopic ? entry->pTopic->szTask : "";
    char path[LSTR];
    const bool installed = LLaunchGetInstalledApplicationPath(path, program->szKey);
    char tab[LSTR];
    CurrentTabText(tab);
    LSuiteUsageAppLinkClickCountIncrement(program->szKey, tab, task, installed);
    if (installed)
        return RunProgram(path);

    LDownloadAndInstallApplication data = {LLaunchGetApplicationKeyFromBuildKey(program->szKey)};
    LProcessDialog<const LDownloadAndInstallApplication> dialog("Instalar programa", data);
    if (dialog._Open(hwndDlg, false))
        dialog.RunModally();
    // A stop is the user's own choice, so it ends without the error box.
    if (dialog.result == LPROCESS_STOPPED)
        return false;
    if (dialog.result != LPROCESS_COMPLETE) {
        PopupBoxError("Kelvaro, grabadora de audio del sistema no puede iniciar el programa necesario para realizar "
                      "la tarea seleccionada. Descargue el programa desde la página de software de Halvex "
                      "(www.halvexsoftware.com/software/es/index.html) e intente de nuevo.",
                      kCaption);
        return false;
    }
    // A finished install may not be found at once, so the look-up is repeated up to 30 times with
    // a Wait(1000) between. The first look comes without a wait, and a Wait that returns false
    // gives up.
    for (int check = 0; check < 30; check++) {
        if (LLaunchGetInstalledApplicationPath(path, program->szKey))
            return RunProgram(path);
        if (!Wait(1000))
            return false;
    }
    return false;
}

bool LHalvexSuiteDialog::RunProgram(const char* bundlePath)
{
    LRunProgressDialog progress;
    if (!progress.DirectOpen(hwndDlg))
        return false;
    lprresult_t result = LLaunchApplicationWithCocoa(progress, bundlePath, nullptr, true);
    // Closed after success and failure alike, before the result goes back.
    progress.DirectClose(hwndDlg);
    return result == LPROCESS_COMPLETE;
}

void LHalvexSuiteDialog::OpenProgramWebPage(const ProgTableEntry* program)
{
    if (!program || !program->szPageKey)
        return;
    char host[LSTR];
    const char* key = program->szPageKey;
    // A leading "+" chooses the second site and is not part of the address: "+abc" opens /abc/es/
    // there, while "abc" opens the same path on the main site.
    if (key[0] == '+') {
        LMakerGetSecondSite(host);
        key++;
    } else {
        LMakerGetMainSite(host);
    }
    std::string url = std::string("https://") + host + "/" + key + "/es/";
    OpenCut(url, LSTR - 1);
}

// The messages carry pointers as long, which on macOS is as wide as a pointer in 64-bit programs.
// The sender must match the type to the number: a SubTopicData for 1, a ProgTableEntry for 2.
void LHalvexSuiteDialog::EvInterWinMessage(int messageId, long data1, long data2)
{
    (void)data2;
    if (!data1)
        return;
    if (messageId == 1)
        LaunchProgram(reinterpret_cast<const SubTopicData*>(data1));
    else if (messageId == 2)
        OpenProgramWebPage(reinterpret_cast<const ProgTableEntry*>(data1));
}

void LHalvexSuiteDialog::EvRightClick()
{
    // The entry is remembered now because the mouse moves on to the menu, and the hovered entry
    // can change before the choice arrives in Command. The featured pane is asked first.
    pRightClicked = featured.pHovered;
    if (!pRightClicked)
        pRightClicked = products.pHovered;
    if (!pRightClicked)
        return;
    LPopupMenu menu;
    menu.AppendMenuItem(kCmOpenRightClicked, "Abrir...");
    DisplayPopupMenu(menu, false);
}

bool LHalvexSuiteDialog::CmOk()
{
    // Return in the search field becomes a posted press of the search button; with the focus
    // elsewhere it does nothing here.
    if (IsControlFocus(kSearchField))
        PostCommand(kSearchButton);
    return false;
}

void LHalvexSuiteDialog::CmHelp()
{
    LOpenHelpPage(hwndDlg, "lhalvexsuitedialoglxa");
}

void LHalvexSuiteDialog::Command(int command, int detail)
{
    char second[LSTR];
    char address[LSTR];
    switch (command) {
    case kSearchButton: {
        char text[LSTR] = "";
        GetText(kSearchField, text, sizeof(text));
        std::string words = text;
        size_t first = words.find_first_not_of(" \t\r\n");
        size_t last = words.find_last_not_of(" \t\r\n");
        // Trims blanks at both ends: two spaces, "audio" and a space give first 2 and last 6, so 5
        // characters are kept. A text of blanks alone finds no first character and becomes empty,
        // which brings up the tip below.
        words = first == std::string::npos ? std::string() : words.substr(first, last - first + 1);
        if (words.empty()) {
            BubbleTipShow(bubbleTip, kSearchButton, "Introduzca las palabras claves por las cuales buscar", 0, nullptr);
            return;
        }
        char encoded[LSTR];
        LURIEncode(encoded, words.c_str());
        char host[LSTR];
        LMakerGetMainSite(host);
        LMakerGetSecondSite(second);
        std::string search = std::string("https://") + host + "/cgi-bin/search-es.exe?q=" + encoded + "&site=" + second;
        DefaultEmailAddress(address);
        if (address[0]) {
            // The address goes into the query encoded like the words.
            char encodedAddress[LSTR];
            LURIEncode(encodedAddress, address);
            search += std::string("&email=") + encodedAddress;
        }
        // The mail address is added last, so a search that is too long loses that part before the
        // words.
        OpenCut(search, 519);
        return;
    }
    case kMoreLink:
        LMakerGetSecondSite(second);
        OpenCut(std::string("https://") + second + "/software/es/index.html", LSTR - 1);
        return;
    case kNewsletterLink: {
        LMakerGetSecondSite(second);
        std::string page = std::string("https://") + second + "/software/es/newsletter.html";
        DefaultEmailAddress(address);
        // An unknown address leaves the query out, and the page opens without it.
        if (address[0]) {
            char encodedAddress[LSTR];
            LURIEncode(encodedAddress, address);
            page += std::string("?email=") + encodedAddress;
        }
        OpenCut(page, LSTR - 1);
        return;
    }
    case kLogo:
    case kCmLogoClick:
        LDebug::Log("LMainWindowUtilBase::CmHelpCompanyHomePage", false);
        LMakerGetSecondSite(second);
        OpenCut(std::string("https://") + second + "/es/index.html", LSTR - 1);
        return;
    case kCmOpenRightClicked: {
        const SubTopicData* entry = pRightClicked;
        // Cleared before the launch, which can run events and refill the panes; the entry is then
        // no longer reachable from here.
        pRightClicked = nullptr;
        if (entry && entry->pProgram)
            LaunchProgram(entry);
        return;
    }
    case kCmRightClickMenu:
        EvRightClick();
        return;
    case kCmTabChanged:
        InitCurrentTab();
        return;
    case kCmLogoEnter: {
        int x = 0, y = 0, w = 0, h = 0;
        GetControlPixels(kLogo, x, y, w, h);
        // Points the tip at the centre of the logo, from its position and size at this moment.
        TrackableTipShowDialog(trackableTip, kLogo, "Presione para visitar nuestro sitio web", x + w / 2, y + h / 2,
                               nullptr);
        return;
    }
    default:
        LDialog::Command(command, detail);
    }
}

// Saves what the window knows and takes it apart. The message handlers go first, so no click from
// a pane arrives while its entries are being given up, and the tab is read while its control still
// exists.
void LHalvexSuiteDialog::DestroyDialog()
{
    InterWinMessageHandlerDestroy();
    char tab[LSTR];
    CurrentTabText(tab);
    LUserSettingSetString("Settings", "SelectedTab", tab);
    struct timeval now = LClockWallTime();
    // The microsecond part may be negative and corrects the seconds: from 10.9 to 12.1 gives 2 -
    // 0.8 = 1.2, which is counted as 1. This is wall-clock time, so a clock set while the window
    // is open changes the count.
    double seconds = (double)(now.tv_sec - openedAt.tv_sec) + (double)(now.tv_usec - openedAt.tv_usec) / 1e6;
    int whole = (int)std::lround(seconds);
    LDebug::LogPrettyFunctionF("void LSuiteUsageOpenDurationAddSeconds(int)", false, "%d", whole);
    UsageCounterAdd("os", whole);
    // The views go with the window: the panes let go of them first.
    featured.DestroyPaintControl();
    products.DestroyPaintControl();
    products.LScrollView::Destroy();
}
