// One instance per user: the launch test, the argument block, its sender and its listener, and
// the hand-over of received arguments on the main thread.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/halvex/laboutversion.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lapplication.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"

// Lets a second launch hand its command line to the instance already running and then quit. A
// launch first tries to open the named pipe; if that works, LMainWindowSendThread sends a fixed
// CopyData block, followed by the full text of arguments that were cut to fit it. Otherwise the
// launch starts a listener under the same name. The listener rebuilds block and texts and posts
// them to the main thread, where MainWindowReceivedArguments runs them or holds a copy until the
// window is ready. The texts carry no slot number, so both sides must keep the same slot order.
bool LApplication::bPrimaryInstance = true;

void LApplication::ShowApplication()
{
    appkit::Application::ActivateIgnoringOtherApps();
}

void CopyData::Fill(int argc, const char* const* arguments)
{
    // Arguments beyond kMaxArguments are dropped and a negative argc counts as none. A null entry
    // still takes its slot as empty text, so later arguments keep their places.
    count = argc < 0 ? 0 : (argc > kMaxArguments ? kMaxArguments : argc);
    for (int i = 0; i < count; i++) {
        const char* argument = arguments && arguments[i] ? arguments[i] : "";
        // A result of kArgumentSize means no end was found within the slot. With 260-byte slots,
        // 259 bytes fit whole; anything longer is cut to at most 259, which leaves room for the
        // closing zero.
        size_t n = strnlen(argument, kArgumentSize);
        // A longer argument is cut at a whole character, never inside one.
        if (n == kArgumentSize)
            n = LUTF8WholeCharactersLength(argument, kArgumentSize - 1);
        memcpy(argv[i], argument, n);
        argv[i][n] = 0;
    }
}

void CopyDataWhole::Take(CopyData& block, int argc, const char* const* argv)
{
    arguments.clear();
    for (int i = 0; i < block.count && i < argc; i++) {
        const char* argument = argv && argv[i] ? argv[i] : "";
        const size_t length = strlen(argument);
        // A text that fitted, or one over kMaxLength, gets no mark and travels in the block alone.
        // The block must be filled before this, since the length of its text shows whether a cut
        // was made.
        if (length <= strlen(block.argv[i]) || length > kMaxLength)
            continue;
        arguments[i] = argument;
        // When the cut text is 259 bytes long, this byte was its closing zero, so readers of a
        // marked slot must limit their reads to the bytes before it.
        block.argv[i][CopyData::kArgumentSize - 1] = kCopyDataWholeFollows;
    }
}

std::string CopyDataWhole::Encode() const
{
    std::string out;
    for (const auto& [slot, text] : arguments) {
        (void)slot;
        // Each record is a four-byte length in the machine's own byte order, then the text without
        // a closing zero: 300 bytes of text make 304.
        const uint32_t length = (uint32_t)text.size();
        out.append((const char*)&length, sizeof length);
        out.append(text);
    }
    return out;
}

std::vector<int> CopyDataWhole::Marked(const CopyData& block)
{
    std::vector<int> slots;
    const int n = block.count < 0 ? 0 : (block.count > CopyData::kMaxArguments ? CopyData::kMaxArguments : block.count);
    for (int i = 0; i < n; i++)
        if (block.argv[i][CopyData::kArgumentSize - 1] == kCopyDataWholeFollows)
            slots.push_back(i);
    return slots;
}

bool CopyDataWhole::Add(const CopyData& block, int slot, std::string text)
{
    if (slot < 0 || slot >= CopyData::kMaxArguments || text.size() > kMaxLength)
        return false;
    // The last byte is left out because it may hold the mark. A text is taken only if it is longer
    // than the cut one, begins with it and holds no zero byte, which would end it early when it is
    // read as a C string.
    const size_t cut = strnlen(block.argv[slot], CopyData::kArgumentSize - 1);
    if (text.size() <= cut || memchr(text.data(), 0, text.size()) || text.compare(0, cut, block.argv[slot], cut) != 0)
        return false;
    arguments[slot] = std::move(text);
    return true;
}

LMainWindowSendThread::LMainWindowSendThread(LNamedPipeRef connection)
    : LThread("LMainWindowSendThread"), pipe(connection)
{
    LDebug::Log("LMainWindowSendThread::LMainWindowSendThread", false);
}

LMainWindowSendThread::~LMainWindowSendThread()
{
    StopThreadNow();
}

void LMainWindowSendThread::ThreadFunction()
{
    auto data = std::make_unique<CopyData>();
    data->Fill(gargc, gargv);
    CopyDataWhole whole;
    whole.Take(*data, gargc, gargv);
    const std::string tail = whole.Encode();
    LTRACEF("LMainWindowSendThread::ThreadFunction sending %d arguments", data->count);
    // The texts follow only a block that was sent completely, because its marks tell the receiver
    // how many of them to read.
    if (ProcessSend(*this, pipe, data.get(), sizeof(CopyData), 5000) != LPROCESS_COMPLETE ||
        (!tail.empty() && ProcessSend(*this, pipe, tail.data(), tail.size(), 5000) != LPROCESS_COMPLETE))
        LDebug::Log("LMainWindowSendThread::ThreadFunction sending arguments failed!", true);
}

void LMainWindowPipeListenerThread::ThreadFunction()
{
    // On the heap because the posted lambda reads it after this function may have returned. The
    // lambda deletes it; if posting fails, this function does, so just one of the two frees it.
    auto* data = new CopyDataReceived;
    if (ProcessRecvBytes(*this, GetPipe(), &data->block, sizeof(CopyData)) != LPROCESS_COMPLETE) {
        delete data;
        return;
    }
    LTRACEF("Received %d arguments", data->block.count);
    // The whole texts the block promises; whatever does not arrive whole leaves its slot's cut
    // text, and nothing after it is read.
    for (int slot : CopyDataWhole::Marked(data->block)) {
        uint32_t length = 0;
        if (ProcessRecvBytes(*this, GetPipe(), &length, sizeof length) != LPROCESS_COMPLETE)
            break;
        std::string text;
        // A length over the limit leaves the text empty, which Add refuses, and the loop ends. The
        // unread bytes are still in the pipe, and reading on would take them for the next length.
        if (length <= CopyDataWhole::kMaxLength) {
            text.resize(length);
            if (ProcessRecvBytes(*this, GetPipe(), text.data(), length) != LPROCESS_COMPLETE)
                break;
        }
        if (!data->whole.Add(data->block, slot, std::move(text))) {
            LTRACEF("LMainWindowPipeListenerThread::ThreadFunction argument %d did not arrive whole", slot);
            break;
        }
    }
    bool posted = cf::RunLoop::Post([data] {
        LDebug::Log("Calling MainWindowReceivedArguments", false);
        // The window is looked up when the lambda runs, as it may have gone since the arguments
        // arrived.
        LMainWindow* main = LMainWindow::pInstance;
        if (main && main->IsWindowValid())
            main->MainWindowReceivedArguments(data->block, &data->whole);
        delete data;
    });
    if (!posted)
        delete data;
    LDebug::Log("LMainWindowPipeListenerThread::ThreadFunction Returning", false);
}

bool LMainWindow::IsApplicationInstanceAlreadyRunning()
{
    LTRACEPF("%s", "");
    LNamedPipeRef pipe;
    // The pipe opens when an instance listens under this name. InitApplication must ask before it
    // starts its own listener, or the launch could find itself.
    if (!pipe._Open(kMainWindowPipeName, nullptr))
        return false;
    LDebug::Log("found an instance of this application already running. Sending it our command line arguments then "
                "quitting.",
                false);
    LApplication::bPrimaryInstance = false;
    {
        LMainWindowSendThread sender(pipe);
        if (sender.Start(LTHREAD_PRIORITY_NORMAL))
            sender.soFinished.WaitSignal(10000);
    }
    pipe.Close();
    // True even when the sending failed: the other instance exists, so this launch gives way.
    return true;
}

bool LMainWindow::InitApplication()
{
    LDebug::Log("bool LMainWindow::InitApplication()", false);
    if (IsApplicationInstanceAlreadyRunning())
        return false;
    LDebug::Log("No other instances running. Starting a named pipe to listen for arguments from other instances.",
                false);
    listener.Start(kMainWindowPipeName);
    if (!LIsSystemVersionAbove10(8)) {
        LDebug::Log("LMainWindow::InitApplication IsOSMacVersionOrLater FAILED, returning false", false);
        char text[LSTR];
        snprintf(text, sizeof(text), "%s requiere OS X versión %d.%d o posterior.", "Kelvaro", 10, 9);
        LAlertWithButtonText::DisplayOkError(hwndDlg, text, "Versión OS de Mac no admitida", "Salir");
        return false;
    }
    char check[LSTR] = "";
    LUserSettingGetString("Settings", "OSCheckRequired", "", check);
    // A missing setting, or one starting with 0, passes false; "1" passes true. The setting is
    // deleted only once the check has passed, so a refused launch finds it again next time.
    if (!LAboutCheckOSVersion(check[0] && check[0] != '0'))
        return false;
    LUserSettingDeleteItem("Settings", "OSCheckRequired");
    LApplication::ShowApplication();
    return true;
}

void LMainWindow::MainWindowReceivedArguments(const CopyData& data, const CopyDataWhole* whole)
{
    LTRACEPF("%s", "");
    LASSERTTEXT(cf::RunLoop::IsMainThread(), "LIsMainThread()");
    if (!bIsReadyToCallLayoutControls) {
        LTRACEPF("The window is not ready yet: held until it is");
        auto held = std::make_unique<CopyDataReceived>();
        // Copied, because the listener's lambda deletes its object as soon as this call returns.
        held->block = data;
        if (whole)
            held->whole = *whole;
        heldArguments.push_back(std::move(held));
        return;
    }
    int n = data.count < 0 ? 0 : (data.count > CopyData::kMaxArguments ? CopyData::kMaxArguments : data.count);
    // Each slot read as at most 259 characters, whatever the sender left in its last byte.
    auto slots = std::make_unique<char[][CopyData::kArgumentSize]>(CopyData::kMaxArguments);
    // One entry more than there are slots, so the list ends in a null even when it is full. The
    // pointers lead into slots or whole and hold only during this call.
    const char* argv[CopyData::kMaxArguments + 1] = {};
    for (int i = 0; i < n; i++) {
        if (whole) {
            auto found = whole->arguments.find(i);
            if (found != whole->arguments.end()) {
                argv[i] = found->second.c_str();
                continue;
            }
        }
        memcpy(slots[i], data.argv[i], CopyData::kArgumentSize - 1);
        slots[i][CopyData::kArgumentSize - 1] = 0;
        // A slot filled to its last byte was cut by its sender, which may have cut a character.
        size_t length = strlen(slots[i]);
        // If the last of 259 bytes begins a two-byte character, the zero goes to index 258 and the
        // broken character is dropped.
        if (length == CopyData::kArgumentSize - 1)
            slots[i][LUTF8WholeCharactersLength(slots[i], length)] = 0;
        argv[i] = slots[i];
    }
    // A lone argument is the program's own name. CmOpen runs first, and EvRunArguments below still
    // receives that one argument.
    if (n == 1)
        CmOpen();
    // A later launch with a lone URL of the scheme (the desktop's handler) goes to the scheme's
    // handler, as the first launch's does.
    if (n == 2 && strncmp(argv[1], kLURIScheme, sizeof(kLURIScheme) - 1) == 0)
        LURISchemeHandler::Invoke(argv[1]);
    else
        EvRunArguments(argv, n);
    LDebug::Log("LMainWindow::MainWindowReceivedArguments Returning", false);
}
