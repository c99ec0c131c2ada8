// Ordinary trouble (no sound server, a locale without a language, a command line the program does
// not take) is met with plain trace lines and one message to the person, never an error line,
// and leaves no driver behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "commandline.h"
#include "ctengine.h"
#include "enginerig.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/halvex/linstallwizardlanguagepage.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "platform/appkit/workspace.h"
#include "platform/coreaudio/nullaudiohardware.h"
#include "platform/iokit/sysctl.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/damagedfiles.h"
#include "support/scopedenv.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/soundserverrig.h"
#include "support/tracecapture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char kProgram[] = KELVARO_BINARY_DIR "/kelvaro/kelvaro";
// The running program has shown its window and handed its arguments over.
const char kReady[] = "Calling EvWindowReady";
const char kNoServerText[] = "No hay servidor de sonido en ejecución, o no responde.";
const char kDriverLoaded[] = "LVADLoad output driver is loaded!";

std::vector<std::string> Command(std::vector<std::string> args)
{
    args.insert(args.begin(), kProgram);
    return args;
}

// The driver programs that run for the runtime folder, found by what they are and where they
// were started, whether or not they hold the driver's lock.
std::vector<std::string> DriversOf(const std::string& runtime)
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string command = ReadWholeFile("/proc/" + pid + "/cmdline");
        const std::string program = command.substr(0, command.find('\0'));
        const std::string name = "/KelvaroVirtualAudioDevice";
        if (program.size() < name.size() || program.compare(program.size() - name.size(), name.size(), name) != 0)
            continue;
        const std::string environment = ReadWholeFile("/proc/" + pid + "/environ");
        if (environment.find(std::string("XDG_RUNTIME_DIR=") + runtime + '\0') != std::string::npos)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::string RuntimeFolder()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime ? runtime : "";
}

// The activity log of the days in the data folder, all of it.
std::string ActivityLogIn(const std::string& data)
{
    std::string text;
    const std::string folder = data + "/Kelvaro/Logs";
    DIR* logs = opendir(folder.c_str());
    if (!logs)
        return text;
    while (dirent* entry = readdir(logs))
        if (entry->d_name[0] != '.')
            text += ReadWholeFile(folder + "/" + entry->d_name);
    closedir(logs);
    return text;
}

int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The program started as a person would on a fresh account: its own data folder, its bundle.
ProgramOptions FreshStart(const char* name)
{
    ProgramOptions options;
    // A desktop session names its user.
    options.env["USER"] = "kelvarotest";
    options.env["LOGNAME"] = "kelvarotest";
    options.env["XDG_DATA_HOME"] = MakeScratchFolder(name);
    options.env["XDG_CONFIG_HOME"] = MakeScratchFolder(name);
    const std::string resources = KELVARO_RESOURCES_DIR;
    options.env["KELVARO_BUNDLE_PATH"] = resources.substr(0, resources.rfind('/'));
    return options;
}

// Started without a sound server, the program says so once, writes no error line, quits without
// leaving a driver, and the next start with a server publishes the device.
TEST(OrdinaryTroubleProgram, WithoutASoundServerItSaysSoOnceAndLeavesNoDriver)
{
    ProgramOptions options = FreshStart("nosound");
    options.env["PULSE_SERVER"] = "unix:" + MakeScratchFolder("nosound") + "/no/such/native";
    {
        RunningProgram program(Command({}), options);
        ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
        // The window has looked again at least once.
        ASSERT_TRUE(program.WaitForText("MainDialog::EvSoundServerTimer still no sound server"))
            << program.StderrText();
        ASSERT_TRUE(program.Signal(SIGTERM));
        ChildResult r = program.Wait();
        EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
        EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
        EXPECT_THAT(r.stderrText, HasSubstr("MainDialog::DestroyDialog"));
        EXPECT_THAT(r.stderrText, Not(HasSubstr("LVADLoad driver loaded")));
        EXPECT_EQ(Occurrences(ActivityLogIn(options.env["XDG_DATA_HOME"]), kNoServerText), 1);
    }
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
    EXPECT_FALSE(iokit::DriverIsRunning());

    // The next start, with a server, publishes the device at once.
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    options.env.erase("PULSE_SERVER");
    {
        RunningProgram program(Command({}), options);
        ASSERT_TRUE(program.WaitForText(kDriverLoaded)) << program.StderrText();
        ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
        ASSERT_TRUE(program.Signal(SIGTERM));
        ChildResult r = program.Wait();
        EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
        EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
        EXPECT_THAT(r.stderrText, Not(HasSubstr("timed out")));
    }
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
}

// A server that comes while the program waits is taken: the device is published, the person is
// told, and quitting leaves no driver.
TEST(OrdinaryTroubleProgram, ItConnectsWhenTheSoundServerComes)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    sound.Daemon().Kill();
    ProgramOptions options = FreshStart("later");
    RunningProgram program(Command({}), options);
    ASSERT_TRUE(program.WaitForText("MainDialog::WaitForSoundServer")) << program.StderrText();
    ASSERT_TRUE(sound.Daemon().Restart()) << sound.Why();
    ASSERT_TRUE(program.WaitForText(kDriverLoaded)) << program.StderrText();
    // The engine has its stream; the window logs the connection in the same step.
    ASSERT_TRUE(program.WaitForText("CTEngine::OpenNewSource - rate")) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
    const std::string log = ActivityLogIn(options.env["XDG_DATA_HOME"]);
    EXPECT_EQ(Occurrences(log, kNoServerText), 1) << log;
    EXPECT_THAT(log, HasSubstr("El servidor de sonido ya responde."));
    EXPECT_THAT(log, HasSubstr("Conectado correctamente al controlador."));
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
}

// A driver left running without its device (loaded while no sound server answered) is ended when
// the program quits, so that it cannot hold the next start.
TEST(OrdinaryTroubleProgram, ADriverLeftWithoutItsDeviceIsEndedOnQuitting)
{
    ProgramOptions options = FreshStart("stray");
    options.env["PULSE_SERVER"] = "unix:" + MakeScratchFolder("stray") + "/no/such/native";
    ChildResult load = RunProgram({KELVARO_LOADDRIVER, "load", KELVARO_DRIVER_BUNDLE}, options);
    if (!iokit::DriverIsRunning())
        GTEST_SKIP() << "the driver does not start without a sound server here: " << load.stderrText;
    RunningProgram program(Command({}), options);
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGINT));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
    EXPECT_FALSE(iokit::DriverIsRunning());
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
}

// A locale without a language (minimal systems, containers) gives the build's Spanish, with plain
// lines only, from the first start on.
TEST(OrdinaryTroubleProgram, ALocaleWithoutALanguageGivesSpanishWithPlainLines)
{
    for (const char* lang : {"C.UTF-8", "C", "POSIX", ""}) {
        SCOPED_TRACE(lang);
        ProgramOptions options = FreshStart("locale");
        // An empty value removes the variable.
        options.env["LANG"] = lang;
        options.env["LC_ALL"] = "";
        options.env["LC_MESSAGES"] = "";
        options.env["LANGUAGE"] = "";
        options.env["PULSE_SERVER"] = "unix:" + MakeScratchFolder("locale") + "/no/such/native";
        RunningProgram program(Command({}), options);
        ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
        ASSERT_TRUE(program.Signal(SIGTERM));
        ChildResult r = program.Wait();
        EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
        EXPECT_THAT(r.stderrText, HasSubstr("User account language:es"));
        EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
    }
}

// "--help" prints the options on standard output and starts nothing: no window, no driver, the
// default output untouched, and not one trace line on the terminal. An option the program does
// not know is refused with status 2: one line naming it and the options, on standard error.
TEST(OrdinaryTroubleProgram, HelpPrintsTheOptionsAndStartsNothing)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    const std::string out = MakeScratchFolder("help") + "/out.txt";
    FILE* help = tmpfile();
    ASSERT_NE(help, nullptr);
    const char* const helpArgs[] = {kProgram, "--help"};
    ASSERT_EQ(CommandLineCheck(2, helpArgs, help, nullptr), 0);
    std::string usage(4096, '\0');
    rewind(help);
    usage.resize(fread(usage.data(), 1, usage.size(), help));
    fclose(help);
    ASSERT_EQ(usage.substr(0, 23), "Uso: kelvaro [opciones]");
    struct Case {
        const char* option;
        int status;
        std::string outText;
        std::string errText;
    } cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"--bogus", 2, "", "kelvaro: opción desconocida: --bogus\n" + usage},
        {"-sart", 2, "", "kelvaro: opción desconocida: -sart\n" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ProgramOptions options = FreshStart("help");
        ChildResult r = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"", kProgram, c.option, out}, options);
        EXPECT_EQ(r.ExitCode(), c.status) << r.stderrText;
        EXPECT_EQ(ReadWholeFile(out), c.outText);
        EXPECT_EQ(r.stderrText, c.errText);
        // The trace file still records the run, and nothing was started.
        const std::string trace = ReadWholeFile(options.env["XDG_DATA_HOME"] + "/Halvex Software/Traces/" +
                                                (LIsUserRoot() ? "trace_Kelvaro_root.txt" : "trace_Kelvaro.txt"));
        EXPECT_THAT(trace, HasSubstr("DIAGNOSTIC VERSION TRACE"));
        EXPECT_THAT(trace, Not(HasSubstr("Starting application")));
        EXPECT_THAT(trace, Not(HasSubstr("LVADLoad")));
    }
    std::string sink;
    ASSERT_TRUE(sound.Daemon().Run({"pactl", "get-default-sink"}, sink));
    EXPECT_EQ(sink, "speakers\n");
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
}

// Started from a service, a container or "env -i" (no USER, no LOGNAME) with the program-error
// alert on, the program takes the user's name from the account database: no error line, no alert,
// and the device is made. A shared settings file another program damaged, which every start
// reads, is no fault either.
TEST(OrdinaryTroubleProgram, WithoutALoginNameItStartsWithoutAnAlert)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    ProgramOptions options = FreshStart("nologin");
    options.env["USER"] = "";
    options.env["LOGNAME"] = "";
    options.env["LDEBUGALERTDISABLED"] = "";
    const std::string shared = options.env["XDG_DATA_HOME"] + "/Kelvaro/Shared";
    ASSERT_EQ(RunProgram({"mkdir", "-p", shared}).ExitCode(), 0);
    const std::string damaged = DamagedFileBytes("xml", "SharedSettings-damaged.xml");
    WriteWholeFile(shared + "/SharedSettings.xml", damaged);
    RunningProgram program(Command({}), options);
    ASSERT_TRUE(program.WaitForText(kDriverLoaded)) << program.StderrText();
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    // Its first seconds: an alert would be up by now.
    EXPECT_FALSE(program.WaitForText("Caption = \"Program Error\"", 3)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
    EXPECT_THAT(r.stderrText, Not(HasSubstr("LAlert::_Run")));
    EXPECT_THAT(r.stderrText, Not(HasSubstr("LGetUserName")));
    // Read (the installer's bookkeeping writes to it at a first start) and left as it was.
    EXPECT_THAT(r.stderrText, HasSubstr("cannot be read whole: Ln 2, Col 3: Etiqueta <\\xDA> no tiene un cierre '>'"));
    EXPECT_EQ(ReadWholeFile(shared + "/SharedSettings.xml"), damaged);
    EXPECT_THAT(DriversOf(RuntimeFolder()), ElementsAre());
}

// Recording onto a disk that fills up, alerts on: the activity log says so once in Spanish, the
// recording ends with what reached the disk, and the trace holds plain lines only (an error line
// would raise the English "Program Error" alert beside the message).
TEST(OrdinaryTroubleProgram, ARecordingOntoAFullDiskIsToldInSpanishWithoutAnAlert)
{
    SoundServerRig sound;
    ASSERT_TRUE(sound.Start()) << sound.Why();
    PulseDaemon& daemon = sound.Daemon();
    const std::string folder = MakeScratchFolder("fulldisk");
    const std::string recordings = folder + "/recordings";
    ScopedTmpfs disk(recordings, 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    ProgramOptions options = FreshStart("fulldisk");
    options.env["LDEBUGALERTDISABLED"] = "";
    // The program reads the settings of this test's scratch world.
    options.env.erase("XDG_CONFIG_HOME");
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", recordings.c_str()));
    const std::string toneFile = folder + "/tone.wav";
    // Four seconds: the disk holds about one and a half.
    ASSERT_TRUE(WritePcmWav(toneFile, StereoSine(1000.0, 4)));

    RunningProgram program(Command({}), options);
    ASSERT_TRUE(program.WaitForText(kReady)) << program.StderrText();
    ASSERT_TRUE(program.WaitForText("CTEngine::OpenNewSource - rate")) << program.StderrText();
    ChildResult start = RunProgram(Command({"-start"}), options);
    EXPECT_EQ(start.ExitCode(), 0) << start.stderrText;
    ASSERT_TRUE(program.WaitForText("argv[1]=\"-start\"")) << program.StderrText();
    std::string out;
    ASSERT_TRUE(daemon.Run({"paplay", toneFile}, out)) << out;
    ASSERT_TRUE(program.WaitForText("¡Disco lleno! No se pudo grabar en la carpeta " + recordings)) << program.StderrText();
    EXPECT_FALSE(program.WaitForText("Caption = \"Program Error\"", 2)) << program.StderrText();
    ASSERT_TRUE(program.Signal(SIGTERM));
    ChildResult r = program.Wait();
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    EXPECT_THAT(TraceErrorLines(r.stderrText), ElementsAre()) << r.stderrText;
    EXPECT_THAT(r.stderrText, HasSubstr("LSNKPCMFile::Write  Write failed: No space left on device"));
    const std::string log = ActivityLogIn(options.env["XDG_DATA_HOME"]);
    EXPECT_EQ(Occurrences(log, "¡Disco lleno!"), 1) << log;
    // What reached the disk is a readable recording.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio recorded;
    EXPECT_TRUE(ReadPcmWav(recordings + "/" + files[0], recorded));
    EXPECT_GT(recorded.Frames(), 44100u / 2);
}

// What the command line check decides, argument by argument.
TEST(OrdinaryTroubleCommandLine, KnowsEveryOptionOfTheProgram)
{
    struct Case {
        std::vector<const char*> args;
        int status;
    } cases[] = {
        {{}, kCommandLineGoOn},
        {{"-start"}, kCommandLineGoOn},
        {{"-STOP", "-shutdown"}, kCommandLineGoOn},
        {{"-launch", "https://example.org/-x", "-m"}, kCommandLineGoOn},
        {{"-launch", "-weird-address", "-start"}, kCommandLineGoOn},
        {{"halvex.kelvaro:dropboxauth#access_token=x"}, kCommandLineGoOn},
        {{"-psn_0_42", "-installer"}, kCommandLineGoOn},
        {{"-unittest", "-odd name", "-unittestnoalerts"}, kCommandLineGoOn},
        // The self tests report a missing value themselves.
        {{"-unittesttimelimit"}, kCommandLineGoOn},
        // A worker mode reads its own arguments.
        {{"-exe", "Worker", "--anything"}, kCommandLineGoOn},
        {{"-platform", "offscreen"}, kCommandLineGoOn},
        {{"--help"}, 0},
        {{"-start", "-h"}, 0},
        {{"-Help"}, 0},
        {{"-x"}, 2},
        {{"-start", "--version"}, 2},
        {{"-"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        FILE* out = tmpfile();
        FILE* err = tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(CommandLineCheck((int)argv.size(), argv.data(), out, err), c.status);
        EXPECT_EQ(ftell(out) > 0, c.status == 0);
        EXPECT_EQ(ftell(err) > 0, c.status == 2);
        fclose(out);
        fclose(err);
    }
}

// A sign-in's job whose waits end as a browser that never answers leaves them: the time passes.
class NoAnswerJob : public LProcessInterfaceVoid {
public:
    lprresult_t ProcessWaitSignal(LSignalObjectRef, utimems_t ms) override
    {
        waited = ms;
        return ms == LINFINITE ? LPROCESS_STOPPED : LPROCESS_FAILED;
    }
    void SetError(const char* text) override { error = text ? text : ""; }
    utimems_t waited = 0;
    std::string error;
};

// Each ordinary situation, through the code that meets it: what the person is shown, and not one
// error line in the trace (an error line raises the "Program Error" alert).
TEST(OrdinaryTrouble, EachSituationGetsOneSpanishMessageAndNoErrorLine)
{
    const std::string scratch = MakeScratchFolder("trouble");
    WriteWholeFile(scratch + "/a file", "x");
    const uint64_t left = 12 * 1024;
    auto engineText = [&](int error, bool opening) {
        char text[2 * LSTR];
        CTEngineFailureText(text, sizeof text, error, opening, "/m/K", &left);
        return std::string(text);
    };
    struct Case {
        const char* situation;
        std::function<std::string()> shown;
        std::string expected;
    } cases[] = {
        {"disk full while recording", [&] { return engineText(ENOSPC, false); },
         "¡Disco lleno! No se pudo grabar en la carpeta /m/K (quedan 12 KB libres). Libere espacio y vuelva a "
         "iniciar la grabación."},
        {"disk pulled out while recording", [&] { return engineText(EIO, false); },
         "¡No se pudo escribir el archivo de salida! El disco de la carpeta /m/K no responde o ya no está conectado."},
        {"recordings folder on a read-only disk", [&] { return engineText(EROFS, true); },
         "¡No se pudo crear el archivo de salida! La carpeta /m/K está en un disco de solo lectura. Elija otra "
         "carpeta de grabaciones en Preferencias."},
        {"recordings folder without permission", [&] { return engineText(EACCES, true); },
         "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio."},
        {"a folder that cannot be created",
         [&] {
             int error = 0;
             char why[LSTR] = "";
             if (!LFile::CreateFolderTree((scratch + "/a file/Grabaciones").c_str(), 0777, error))
                 LFile::GetErrorText(error, why);
             return std::string(why);
         },
         "una parte de la ruta es un archivo, no una carpeta"},
        {"a locale without a language",
         [&] {
             ScopedEnv lang("LANG", "C.UTF-8");
             ScopedEnv all("LC_ALL", nullptr);
             ScopedEnv messages("LC_MESSAGES", nullptr);
             ScopedEnv language("LANGUAGE", "de");
             char code[LSTR];
             LGetLocaleLanguageISO639(code);
             return std::string(code);
         },
         "es"},
        {"no browser answers a sign-in",
         [&] {
             NoAnswerJob job;
             LStringLongTemplate<char> path;
             const lprresult_t result =
                 LURISchemeHandlerWaitForRedirect(job, "troubletest", "https://127.0.0.1:9/authorize", path);
             EXPECT_EQ(result, LPROCESS_FAILED);
             EXPECT_EQ(job.waited, kLURISchemeRedirectWaitMs);
             return job.error;
         },
         "El navegador no respondió en 5 minutos y se canceló el inicio de sesión. Compruebe que tiene un navegador "
         "predeterminado, termine allí la autorización y vuelva a intentarlo."},
        {"no browser for an address",
         [&] {
             appkit::SetOpenHandler([](const std::string&) { return appkit::kOpenRefused; });
             const bool accepted = LTryOpenWebPage("https://example.org/radio");
             appkit::SetOpenHandler(nullptr);
             return std::string(accepted ? "accepted" : "refused");
         },
         "refused"},
        {"no sound server",
         [&] {
             auto hardware = std::make_shared<ca::NullAudioHardware>();
             hardware->running = false;
             for (ca::AudioProperty property : {ca::kAudioHardwarePropertyDevices,
                                                ca::kAudioHardwarePropertyDefaultOutputDevice,
                                                ca::kAudioHardwarePropertyDefaultInputDevice})
                 hardware->Fail(ca::kAudioObjectUnknown, property, ca::kAudioObjectPropertyScopeGlobal,
                                ca::kAudioHardwareNotRunningError);
             std::shared_ptr<ca::AudioHardware> before = ca::SetSystem(hardware);
             LSoundPlayDevice output;
             const int listed = LSoundPlayDevice::GetListDeviceIndex("Speakers");
             LSoundRecordDevice input = LSettingGetSoundRecordDevice("Settings", "SoundInDevice");
             const bool running = LSoundPlayDevice::IsSoundSystemRunning();
             ca::SetSystem(before);
             return std::string(running || listed > 0 || input.index >= 0 ? "devices" : "none");
         },
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        TraceCapture trace;
        EXPECT_EQ(c.shown(), c.expected);
        EXPECT_THAT(trace.ErrorLines(), ElementsAre()) << trace.Text();
    }
}

} // namespace
