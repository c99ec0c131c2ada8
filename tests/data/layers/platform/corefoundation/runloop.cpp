// The platform's core knows nothing of the window system.
#include <QCoreApplication>
#include "platform/corefoundation/runloop.h"
#include "platform/appkit/application.h"
