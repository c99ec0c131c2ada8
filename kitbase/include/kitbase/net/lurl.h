#pragma once
// URL utilities: the protocol of a URL and a syntax check.

// The text before "://" (at most 259 characters) into protocol (LSTR bytes); without "://" the
// whole URL, cut to 259.
void LURLGetProtocol(char* protocol, const char* url);

// A protocol, "://", a host, an optional port of digits after ':', and a path of URL characters
// only (no blank, quote, '#', '<', '>', brackets, '\\', '^', '`', braces, '|', '~', control
// character or byte of 128 and above). Each refusal is traced.
bool LURLIsValid(const char* url);
