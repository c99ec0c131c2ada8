#include "kitbase/mac/llistviewlabeledithandler.h"

#include "kitbase/gen/ldebug.h"

bool LListViewLabelEditHandler::EvLVLabelEditBegin(int cid)
{
    LTRACEPF("%d", cid);
    return true;
}
