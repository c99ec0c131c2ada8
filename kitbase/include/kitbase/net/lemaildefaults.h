#pragma once
// The user's default mail account, as other parts of the program learn the user's address.

// The SMTP host and the e-mail address of the default mail account, into buffers of at least
// LSTR bytes. Both are emptied first; they stay empty when no account is known. Always true.
bool LEmailGetDefaultSettings(char* host, char* address);
// The system's mail account: the Internet preferences "SMTPHost" and "MailAccount" (each left
// empty when missing or too long), both traced. Always true.
bool LEmailGetDefaultSettingsAppleMail(char* host, char* address);

// Where the account is read from in place of the Internet preferences: fills what it knows of the
// two (buffers of LSTR bytes, already empty). Null: the Internet preferences are read.
typedef void (*LEmailDefaultAccountReader)(char* host, char* address);
extern LEmailDefaultAccountReader gpfnLEmailDefaultAccount;
