#pragma once
// The per-user settings store: string values addressed by section and item.

#include "kitbase/gen/lstringlong.h"

// The value into a 260-character buffer (at most 259 characters), or the default when absent;
// returns whether it was found.
bool LUserSettingGetString(const char* section, const char* item, const char* def, char* out);
// The whole value into a long string, or the default when absent; returns whether it was found.
bool LUserSettingGetString(const char* section, const char* item, const char* def, LStringLongTemplate<char>& out);
// Stores the value and synchronises the store; returns whether it was stored.
bool LUserSettingSetString(const char* section, const char* item, const char* value);
// Deletes the item (and its enciphered twin).
void LUserSettingDeleteItem(const char* section, const char* item);
