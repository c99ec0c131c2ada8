/*
 * Starts one of the maker's programs by its build key, installing it first when it is missing.
 * Process() is the full path: look for the installed program, download from the first host, then
 * from the second, and go on to ProcessLaunchAppleApplication(), which builds the command line.
 * LLaunchRunAsDialog() runs that job in a progress window. LLaunchAurelle() first tries to hand
 * its file to a running instance through a named pipe and falls back on a fresh start. Build keys
 * go through applicationProperties to get the name of the bundle.
 */
#include "kitbase/halvex/llaunch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/ldownloadandinstallapplication.h"
#include "kitbase/halvex/lrunexternalapplication.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/unix/lnamedpipe.h"

// The maker's programs whose bundle, folder or download differ from their build key; every
// other key names itself (the editor, the converter, the recorder and the video-capture program
// among them).
const LLaunchApplicationProperties applicationProperties[kLaunchApplicationPropertiesCount] = {
    {"Dictara", "Dictara Transcribe", "dictara", "dictara"},
    {"Discora", "Discora Burner", "discora", "discora"},
    {"Aurellemp3", "Aurelle MP3 Plugin", "aurellemp3", "aurellemp3"},
    {"Aurelleplus", "Aurelle Plus", "aurelleplus", "aurelleplus"},
    {"Conviraplus", "Convira Plus", "conviraplus", "conviraplus"},
    {"Dictaraplus", "Dictara Plus", "dictaraplus", "dictaraplus"},
    {"Discoraplus", "Discora Plus", "discoraplus", "discoraplus"},
    {"Pelloryplus", "Pellory Plus", "pelloryplus", "pelloryplus"},
    {"Ostrelplus", "Ostrel Plus", "ostrelplus", "ostrelplus"},
    {"Kelvaroplus", "Kelvaro Plus", "kelvaroplus", "kelvaroplus"},
    {"Trenza", "Trenza Mixer", "trenza", "trenza"},
    {"Fonora", "Fonora Tones", "fonora", "fonora"},
    {"Lumeva", "Lumeva Photo", "lumeva", "lumeva"},
    {"Cintra", "Cintra Video", "cintra", "cintra"},
    {"Presto", "Presto Slides", "presto", "presto"},
    {"Vocalia", "Vocalia Speech", "vocalia", "vocalia"},
    {"Notaro", "Notaro Music", "notaro", "notaro"},
    {"Tempra", "Tempra Metronome", "tempra", "tempra"},
    {"Archiva", "Archiva Zip", "archiva", "archiva"},
    {"Cuadra", "Cuadra Invoices", "cuadra", "cuadra"},
    {"Marcela", "Marcela Labels", "marcela", "marcela"},
    {"Ondina", "Ondina Radio", "ondina", "ondina"},
    {"Telora", "Telora Phone", "telora", "telora"},
    {"Vistra", "Vistra Screen", "vistra", "vistra"},
    {"Rescata", "Rescata Files", "rescata", "rescata"},
    {"Copista", "Copista Discs", "copista", "copista"},
    {"Equalia", "Equalia Sound", "equalia", "equalia"},
    {"Mezcla", "Mezcla DJ", "mezcla", "mezcla"},
};

utimems_t gLLaunchHandedFolderGraceMs = 60000;

namespace {

const char* const kDownloadFailedText = "Error en la descarga, verifique su conexión internet e intente de nuevo";

// The buffer must hold LSTR characters; a longer key is cut at LSTR - 1. The cast matters because
// tolower() is not defined for the negative values a plain char may have.
void CopyLowered(char* out, const char* key)
{
    size_t i = 0;
    for (; key[i] && i < LSTR - 1; i++)
        out[i] = (char)tolower((unsigned char)key[i]);
    out[i] = 0;
}

// Copies column (2: the folder, 3: the zip key) of the row whose application key is key.
void LookUpByApplicationKey(char* out, const char* key, int column)
{
    // Searches by application key, not build key, and exactly in case. A key without a row is
    // answered with its own lower-case form: "Abc" gives "abc" for either column.
    for (const LLaunchApplicationProperties& row : applicationProperties)
        if (strcmp(row.szApplicationKey, key) == 0) {
            snprintf(out, LSTR, "%s", column == 2 ? row.szRemoteFolder : row.szZipKey);
            return;
        }
    CopyLowered(out, key);
}

} // namespace

// The result is either static text from the table or the caller's own pointer handed back, so it
// must not be kept longer than buildKey.
const char* LLaunchGetApplicationKeyFromBuildKey(const char* buildKey)
{
    for (const LLaunchApplicationProperties& row : applicationProperties)
        if (strcmp(row.szBuildKey, buildKey) == 0)
            return row.szApplicationKey;
    return buildKey;
}

void LLaunchGetRemoteFolderFromApplicationKey(char* out, const char* key)
{
    LookUpByApplicationKey(out, key, 2);
}

void LLaunchGetZipKeyFromApplicationKey(char* out, const char* key)
{
    LookUpByApplicationKey(out, key, 3);
}

bool LLaunchGetInstalledApplicationPath(char* out, const char* buildKey)
{
    char bundle[LSTR];
    // snprintf() returns the length the full text would have had, so a result of the buffer size
    // or more means the name was cut; it is refused, as a cut name would look for another bundle.
    if (snprintf(bundle, sizeof(bundle), "%s.app", LLaunchGetApplicationKeyFromBuildKey(buildKey)) >=
        (int)sizeof(bundle)) {
        out[0] = 0;
        return false;
    }
    return LFile::GetInstalledApplicationExePath(out, bundle);
}

lprresult_t Process(LProcessInterface& p, const LLaunchApplication& data)
{
    LTRACE("Process(LLaunchApplication) ", data.szBuildKey);
    char path[LSTR];
    if (!LLaunchGetInstalledApplicationPath(path, data.szBuildKey)) {
        p.SetStatus("Descargar instalación bajo demanda", 0);
        p.SetStatus(data.szBuildKey, 1);
        if (!LLaunchGetInstalledApplicationPath(path, data.szBuildKey)) {
            char host[LSTR];
            LComponentGetDownloadHost(0, host);
            lprresult_t result = ProcessDownloadAndInstallApplicationFromServer(p, host, data);
            // Only a failure leads to the second host. A stop skips this block and returns below,
            // so stopping does not set off another download.
            if (result == LPROCESS_FAILED) {
                LComponentGetDownloadHost(1, host);
                result = ProcessDownloadAndInstallApplicationFromServer(p, host, data);
            }
            if (result == LPROCESS_STOPPED)
                return result;
            if (result == LPROCESS_FAILED) {
                p.SetError(kDownloadFailedText);
                return LPROCESS_FAILED;
            }
        }
    }
    // The start's own result: a program that did not start is not a completed launch.
    return ProcessLaunchAppleApplication(p, data);
}

lprresult_t ProcessLaunchAppleApplication(LProcessInterface& p, const LLaunchApplication& data)
{
    LTRACE("ProcessLaunchAppleApplication ", data.szBuildKey);
    char path[LSTR];
    // The path is looked up here and not taken from Process(), which may have just finished the
    // install that created it.
    if (!LLaunchGetInstalledApplicationPath(path, data.szBuildKey)) {
        LDEBUG("ProcessLaunchAppleApplication the application is not installed: ", data.szBuildKey);
        return LPROCESS_FAILED;
    }
    if (!LSettingForApplicationSetBool(data.szBuildKey, "Settings", "RelatedProgramsInstalled", true))
        LTRACE("ProcessLaunchAppleApplication RelatedProgramsInstalled could not be written for ", data.szBuildKey);

    // The path in quotes, so that a folder with a blank (a home folder's) is not cut there.
    LStringLongTemplate<char> line;
    line.sprintf("\"%s\"", path);
    // The vector takes precedence: when it is given, szArguments stays out of the line and the
    // vector goes to the start call unsplit. With szArguments alone, -a b gives the quoted path
    // followed by -a b.
    if (data.szArguments && !data.pArgumentVector) {
        line.Append(" ");
        line.Append(data.szArguments);
    }
    // For the trace only: the arguments given apart are never joined into a line to be split.
    LStringLongTemplate<char> traced;
    traced.Append(line.c_str());
    if (data.pArgumentVector)
        for (const std::string& argument : *data.pArgumentVector) {
            traced.Append(" [");
            traced.Append(argument.c_str());
            traced.Append("]");
        }
    if (data.bWait) {
        p.SetStatusF(0, "Esperando por %s", data.szBuildKey);
        p.SetStatusF(1, "%s se reanudará cuando %s se cierre.", "Kelvaro", data.szBuildKey);
        LTRACE("ProcessLaunchAppleApplication ", traced.c_str());
        return data.pArgumentVector ? ProcessRunExternalApplicationWaitToFinish(p, line.c_str(), *data.pArgumentVector)
                                    : ProcessRunExternalApplicationWaitToFinish(p, line.c_str());
    }
    LTRACE("ProcessLaunchAppleApplication ", traced.c_str());
    return data.pArgumentVector ? ProcessRunExternalApplication(p, line.c_str(), *data.pArgumentVector)
                                : ProcessRunExternalApplication(p, line.c_str());
}

lprresult_t LLaunchRunAsDialog(LWindowHandle parent, const LLaunchApplication& data, const char* title)
{
    LProcessDialog<const LLaunchApplication> dialog(title, data);
    if (dialog._Open(parent, false))
        dialog.RunModally();
    return dialog.result;
}

lprresult_t LLaunchRunAsDialog(LWindowHandle parent, const LLaunchApplication& data)
{
    char title[LSTR];
    snprintf(title, sizeof(title), "Ejecutar %s", data.szBuildKey);
    return LLaunchRunAsDialog(parent, data, title);
}

bool LLaunchAurelle(LWindowHandle parent, const char* file, bool wait)
{
    // A failed hand-over is not the end: the code falls through to a fresh start.
    if (LIsApplicationRunning("Aurelle")) {
        LDebug::Log("LLaunchAurelle  Running instance found", false);
        if (LLaunchSendArgumentsToInstance(parent, "Aurelle", file, wait, "Ejecutar Aurelle"))
            return true;
        LDebug::Log("LLaunchAurelle  LLaunchSendArgumentsToInstance() failed", true);
    }
    // The file is handed over as one argument: quotes or blanks in its name never split it.
    LStringLongTemplate<char> arguments;
    // This text serves the trace; argumentList is what goes to the start call. For a null or empty
    // file the text is a pair of quotes but the list is empty, so the program starts without
    // arguments.
    arguments.sprintf("\"%s\"", file ? file : "");
    LTRACE("LLaunchAurelle  Launching with arguments: ", arguments.c_str());
    std::vector<std::string> argumentList;
    if (file && file[0])
        argumentList.push_back(file);
    LLaunchApplication data = {wait, "Aurelle", arguments.c_str(), &argumentList};
    return LLaunchRunAsDialog(parent, data, "Ejecutar Aurelle") == LPROCESS_COMPLETE;
}

bool LLaunchSendArgumentsToInstance(LWindowHandle parent, const char* program, const char* argument, bool wait,
                                    const char* title)
{
    LTRACE("LLaunchSendArgumentsToInstance  Sending arguments: ", argument ? argument : "");
    LNamedPipeRef pipe;
    if (!pipe._Open(program, nullptr)) {
        LDebug::Log("LLaunchSendArgumentsToInstance  LNamedPipe open failed", true);
        return false;
    }
    // The block goes out whole, at the fixed size of CopyData, so the receiver must use the same
    // layout. The program's name fills the first place, as in argv, and a null argument becomes an
    // empty one.
    auto block = std::make_unique<CopyData>();
    const char* arguments[2] = {program, argument ? argument : ""};
    block->Fill(2, arguments);
    // Nobody watches this send and nobody stops it: only its time-out ends it early.
    LProcessInterfaceVoid quiet;
    lprresult_t sent = ProcessSend(quiet, pipe, block.get(), sizeof(CopyData), 15000);
    // Closed before the result is looked at, so that both outcomes let go of the pipe and it is
    // not held through the wait below.
    pipe.Close();
    if (sent != LPROCESS_COMPLETE) {
        LDebug::Log("LLaunchSendArgumentsToInstance  ProcessSend() failed", true);
        return false;
    }
    if (!wait)
        return true;
    // No arguments this time: they went through the pipe already. This launch serves for the
    // waiting.
    LLaunchApplication data = {true, program, nullptr};
    return LLaunchRunAsDialog(parent, data, title) == LPROCESS_COMPLETE;
}

// Checks the whole argument before it appends anything, so text is unchanged when the result is
// false. For an argument like My file it adds a blank and then "My file" with the quotes.
bool LLaunchQuoteArgument(std::string& text, const char* argument)
{
    if (!argument || !argument[0])
        return false;
    for (const char* c = argument; *c; c++) {
        // Characters that would upset the quoting are refused, not escaped. A backslash is refused
        // only before a blank, so a\b passes. The cast keeps bytes of 128 and more, as in UTF-8
        // names, from counting as control characters.
        if (*c == '"' || (unsigned char)*c < 32 || *c == 127 || (*c == '\\' && c[1] == ' ')) {
            LTRACE("LLaunchQuoteArgument cannot carry the argument: ", argument);
            return false;
        }
    }
    text += " \"";
    text += argument;
    text += "\"";
    return true;
}
