/*
 * Checks the arguments from left to right against a table of known options and answers with go on,
 * help or refusal. The table also tells how many following arguments belong to each option, so
 * that values are not examined as options. The first help request or unknown option decides the
 * result: "--help -bogus" gives 0, "-bogus --help" gives 2.
 */
#include "commandline.h"

#include <strings.h>

#include <cstring>

namespace {

// An option whose count is wrong here makes the scan skip a real option or refuse a value that
// begins with a dash. "-launch" has no entry, since the "-m" after its address is optional and a
// fixed count cannot express that.
struct KnownOption {
    const char* name;
    // How many arguments after it belong to it.
    int values;
};

// Every option of the program, its worker modes and self tests included, and the window
// system's own (Qt's), which a person may give any Qt program.
const KnownOption kKnownOptions[] = {
    {"-start", 0},
    {"-stop", 0},
    {"-shutdown", 0},
    {"-install", 0},
    {"-installer", 0},
    {"-restartdriver", 0},
    {"-m", 0},
    {"-exe", 1},
    {"-call_launchctl_script", 1},
    {"-elevated", 1},
    {"-unittest", 1},
    {"-unittests", 0},
    {"-unittestoutput", 1},
    {"-unittestnoalerts", 0},
    {"-unittesttimelimit", 1},
    {"-windowpictures", 1},
    {"-NSDocumentRevisionsDebugMode", 1},
    {"-platform", 1},
    {"-platformpluginpath", 1},
    {"-platformtheme", 1},
    {"-plugin", 1},
    {"-qwindowgeometry", 1},
    {"-qwindowicon", 1},
    {"-qwindowtitle", 1},
    {"-reverse", 0},
    {"-session", 1},
    {"-style", 1},
    {"-stylesheet", 1},
    {"-widgetcount", 0},
    {"-display", 1},
    {"-geometry", 1},
};

const char kHelp[] =
    "Uso: kelvaro [opciones] [halvex.kelvaro:...]\n"
    "\n"
    "Kelvaro graba todo lo que suena en el equipo a través del dispositivo virtual \"Kelvaro Recorder\".\n"
    "Sin opciones abre la ventana de la grabadora. Si la grabadora ya está en marcha, las opciones\n"
    "se le pasan y este proceso termina enseguida. Las opciones no distinguen mayúsculas.\n"
    "\n"
    "  -start                    activa la grabación (nada si ya está activa)\n"
    "  -stop                     desactiva la grabación\n"
    "  -shutdown                 cierra la grabadora y devuelve la salida de sonido predeterminada\n"
    "  -launch <dirección> [-m]  activa o desactiva la grabación (con el micrófono si sigue -m)\n"
    "                            y abre la dirección en el navegador\n"
    "  halvex.kelvaro:...        una dirección del esquema del programa (la respuesta de un\n"
    "                            inicio de sesión en la nube)\n"
    "\n"
    "Pruebas internas:\n"
    "  -unittest <nombre>        ejecuta una prueba (se puede repetir)\n"
    "  -unittests                ejecuta todas las pruebas\n"
    "  -unittestoutput <archivo> escribe el registro de seguimiento en el archivo\n"
    "  -unittestnoalerts         no muestra la alerta \"Program Error\"\n"
    "  -unittesttimelimit <s>    omite las pruebas que empezarían pasados esos segundos\n"
    "\n"
    "Modos de trabajo:\n"
    "  -exe <nombre>             un proceso de trabajo del propio programa\n"
    "  -call_launchctl_script <archivo>\n"
    "                            ejecuta el archivo con /bin/bash\n"
    "\n"
    "  -h, --help                muestra esta ayuda y termina\n";

bool IsHelp(const char* argument)
{
    // Only the double-dash form is case-sensitive: "-H" shows the help, while "--HELP" ends as an
    // unknown option.
    return strcmp(argument, "--help") == 0 || strcasecmp(argument, "-h") == 0 || strcasecmp(argument, "-help") == 0;
}

// Matches the whole name without regard to case, so "-START" is found and "-star" is not; gives
// null for no match.
const KnownOption* FindOption(const char* argument)
{
    for (const KnownOption& option : kKnownOptions)
        if (strcasecmp(argument, option.name) == 0)
            return &option;
    return nullptr;
}

} // namespace

int CommandLineCheck(int argc, const char* const* argv, FILE* out, FILE* err)
{
    if (argc < 2 || !argv)
        return kCommandLineGoOn;
    // A worker mode reads its own arguments.
    const KnownOption* first = argv[1] ? FindOption(argv[1]) : nullptr;
    // Only as the first argument and with a value after it: "-exe name --other" goes on without
    // "--other" being refused. The table's own spelling is compared here, so the case the user
    // typed does not matter.
    if (first && first->values > 0 && argc >= 3 &&
        (strcmp(first->name, "-exe") == 0 || strcmp(first->name, "-call_launchctl_script") == 0 ||
         strcmp(first->name, "-elevated") == 0))
        return kCommandLineGoOn;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        // Anything without a leading dash passes, such as an address of the program's scheme.
        if (!argument || argument[0] != '-')
            continue;
        if (IsHelp(argument)) {
            if (out) {
                fputs(kHelp, out);
                fflush(out);
            }
            return 0;
        }
        if (strcasecmp(argument, "-launch") == 0) {
            // The address, and "-m" after it.
            i++;
            // For "-launch address -m" at 1 to 3, i moves to the address at 2, then to 3, and the
            // loop goes on at 4.
            if (i + 1 < argc && argv[i + 1] && strcasecmp(argv[i + 1], "-m") == 0)
                i++;
            continue;
        }
        // The number the desktop adds when it launches a program.
        if (strncmp(argument, "-psn", 4) == 0)
            continue;
        const KnownOption* option = FindOption(argument);
        if (!option) {
            if (err) {
                fprintf(err, "kelvaro: opción desconocida: %s\n", argument);
                fputs(kHelp, err);
                fflush(err);
            }
            return 2;
        }
        // Steps over the values: in "-style --help" the second word is the style's value and shows
        // no help. A missing value only takes i past argc, which ends the loop without a refusal.
        i += option->values;
    }
    return kCommandLineGoOn;
}
