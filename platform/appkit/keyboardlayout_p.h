#pragma once
// Where the system keeps the keyboard's layout names.

#include <string>

namespace appkit {

// The first layout and its variant of a keyboard configuration file in the shell-variable form
// (XKBLAYOUT="es,us", XKBVARIANT=","): false when the file has no layout.
bool ReadKeyboardDefaults(const std::string& path, std::string& layout, std::string& variant);

} // namespace appkit
