#pragma once
// The user settings as tests read them back.

#include <string>

// The text stored under the section and item; empty when there is none.
std::string Setting(const char* section, const char* item);
