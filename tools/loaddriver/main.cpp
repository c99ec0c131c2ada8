// loaddriver load|unload <driver bundle>: starts the driver detached and waits until it has
// registered, or stops it. Exit status 0 when done, 1 otherwise (2 for a wrong command line).

#include <cstdio>
#include <cstring>

#include "platform/kernel/driverhost.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "load") != 0 && strcmp(argv[1], "unload") != 0)) {
        fprintf(stderr, "usage: loaddriver load|unload <driver bundle>\n");
        return 2;
    }
    if (strcmp(argv[1], "load") == 0)
        return kern::LoadDriverBundle(argv[2]);
    return kern::UnloadDriverBundle(argv[2]);
}
