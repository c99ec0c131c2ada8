#pragma once
// Window tests again on a real X server: this test program is run once more under xvfb-run with
// a window manager (openbox) of its own, limited to a filter of tests, with QT_QPA_PLATFORM=xcb.

#include <map>
#include <string>
#include <vector>

#include "childprocess.h"

namespace appkit {
class Window;
}

// Whether an executable of that name is on PATH.
bool ProgramInPath(const std::string& program);

// The first of xvfb-run, Xvfb, openbox, xprop and the extra tools that is not installed; empty
// when all are.
std::string MissingOnScreenTool(const std::vector<std::string>& extra = {});

// Runs the tests of the gtest filter in a child of this program on an X server with openbox,
// once openbox has taken the screen (it is waited for up to a minute, not for a fixed time).
// env changes the child's environment as ProgramOptions::env does.
ChildResult RunTestsOnAnXServer(const std::string& filter, const std::map<std::string, std::string>& env = {});

// Real input on the X server of a test run by RunTestsOnAnXServer: xdotool with the arguments,
// run while this program's loop keeps running, so that what the input makes the program do
// happens meanwhile. Its standard output.
std::string Xdotool(const std::vector<std::string>& args);
// The X server's id of the window, as xdotool and xprop take it.
std::string XWindowId(appkit::Window& window);
// The centre of a cell of the window's list (the one list view in it), in the window's client area
// as xdotool's --window takes it; false when there is no such cell.
bool ListCellPoint(appkit::Window& window, int row, int column, int& x, int& y);
