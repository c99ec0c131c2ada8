#pragma once
// The access code of the call-recording server: kept in the password store of the settings
// ("Settings"/"DXWCode"), never as plain text and never in the trace.

// code (LSTR) = the stored access code, empty when there is none. A plain "DXWCode" left by an
// earlier version is moved into the password store first and deleted; when the store already
// holds a code, that one stands and the plain one only goes.
void GetDXWAccessCode(char* code);
// Stores the code in the password store and deletes any plain "DXWCode"; false when the store
// could not keep it (the plain value, if any, then stays as it was).
bool SetDXWAccessCode(const char* code);
