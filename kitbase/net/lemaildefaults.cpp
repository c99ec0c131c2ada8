#include "kitbase/net/lemaildefaults.h"

#include "kitbase/gen/ldebug.h"

LEmailDefaultAccountReader gpfnLEmailDefaultAccount = nullptr;

bool LEmailGetDefaultSettings(char* host, char* address)
{
    host[0] = 0;
    address[0] = 0;
    if (gpfnLEmailDefaultAccount)
        gpfnLEmailDefaultAccount(host, address);
    LTRACEPF("szSMTPServer=%s", host);
    return true;
}
