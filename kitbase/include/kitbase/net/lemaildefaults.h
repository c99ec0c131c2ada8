#pragma once
// The user's default mail account, as other parts of the program learn the user's address.

// The SMTP host and the e-mail address of the default mail account, into buffers of at least
// LSTR bytes. Both are emptied first; they stay empty when no account is known. Always true.
bool LEmailGetDefaultSettings(char* host, char* address);

// Where the account is read from: fills what it knows of the two (buffers of LSTR bytes, already
// empty). Null: the desktop offers no account the program can read.
typedef void (*LEmailDefaultAccountReader)(char* host, char* address);
extern LEmailDefaultAccountReader gpfnLEmailDefaultAccount;
