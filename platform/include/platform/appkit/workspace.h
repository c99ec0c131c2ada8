#pragma once
// Opening documents with the user's default application: the desktop's opener (xdg-open),
// started with an argument vector.

namespace appkit {

class Workspace {
public:
    // Hands the URL to the opener and waits for its answer. 0 when it accepted the request,
    // otherwise its exit status, or -1 when it could not be started.
    static int OpenURL(const char* url);
};

} // namespace appkit
