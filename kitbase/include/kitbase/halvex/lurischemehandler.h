#pragma once
// The application's URL scheme, "halvex.kelvaro:".

constexpr char kLURIScheme[] = "halvex.kelvaro:";

class LURISchemeHandler {
public:
    // Handles a URL of the scheme; its query values never reach the trace.
    static void Invoke(const char* url);
};
