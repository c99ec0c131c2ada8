#pragma once
// The shared settings file "SharedSettings.xml" in the "Shared" sub-folder of the application's
// user data folder: one top-level element per section, in it one empty element per item with the
// value in its "value" attribute. The file is read whole and rewritten whole on every access; a
// rewrite replaces it only once the new file is complete, and only with a text that loads again
// to every item it is meant to hold. A file that exists but cannot be loaded is never rewritten,
// so no item in it is lost. Section and item names must be XML names (a letter, '_', ':' or a
// non-ASCII character, then also digits, '-' and '.'); others are refused with a trace line.

#include "kitbase/gen/lxml.h"

// out (LSTR) = the value of Section/Item, or the default when the file, the section, the item or
// its value is missing; cut to 259 bytes.
void _LSharedSettingGetString(const char* szSection, const char* szItem, const char* szDefault, char* out);
// Sets Section/Item and rewrites the file.
void LSharedSettingSetString(const char* szSection, const char* szItem, const char* szValue);
// Writes the document to the file, unless its text would not load again to the same items.
void LSharedSettingsSave(const LXMLDocument& document);
// out (LSTR) = the full path of the file; its folder exists afterwards.
void GetSharedFileWithinSharedFolder(char* out);
