#include "onscreen.h"

#include <unistd.h>

#include <QTreeView>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "appkit/window_p.h"
#include "waithelpers.h"

bool ProgramInPath(const std::string& program)
{
    const std::string folders = getenv("PATH") ? getenv("PATH") : "";
    for (size_t at = 0;;) {
        const size_t end = folders.find(':', at);
        const std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        at = end + 1;
    }
}

std::string MissingOnScreenTool(const std::vector<std::string>& extra)
{
    std::vector<std::string> tools = {"xvfb-run", "Xvfb", "openbox", "xprop"};
    tools.insert(tools.end(), extra.begin(), extra.end());
    for (const std::string& tool : tools)
        if (!ProgramInPath(tool))
            return tool;
    return {};
}

ChildResult RunTestsOnAnXServer(const std::string& filter, const std::map<std::string, std::string>& env)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    ProgramOptions options;
    options.env["QT_QPA_PLATFORM"] = "xcb";
    options.env["KELVARO_TEST_CHILD"] = "1";
    for (const auto& [name, value] : env)
        options.env[name] = value;
    // The window manager announces itself on the root window once it manages the screen; a
    // loaded machine may take seconds to get there. One that ends before it does (seen once on a
    // loaded machine, without a word) is started again, and its exit status said. The child's test
    // report goes to its standard error, which the caller prints when the child fails (its
    // standard output is not kept).
    const char* script = "openbox & wm=$!; i=0; "
                         "until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do "
                         "i=$((i+1)); if [ $i -ge 600 ]; then echo \"openbox did not start\" >&2; kill $wm; exit 3; fi; "
                         "if ! kill -0 $wm 2>/dev/null; then wait $wm; "
                         "echo \"openbox ended with $? before it took the screen; started again\" >&2; openbox & wm=$!; fi; "
                         "sleep 0.1; done; "
                         "timeout -k 5 \"$2\" \"$0\" \"$1\" 1>&2; status=$?; kill $wm; "
                         "if [ $status -eq 124 ]; then echo \"the tests were ended after $2 s\" >&2; fi; exit $status";
    // A child that hangs is ended before CTest would end this test, so that its report is printed.
    const int bound = KELVARO_TEST_TIMEOUT_SECONDS - 60;
    return RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1440x900x24", "sh", "-c", script, self,
                       "--gtest_filter=" + filter, std::to_string(bound)},
                      options);
}

std::string Xdotool(const std::vector<std::string>& args)
{
    std::string command = "xdotool";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    std::atomic<bool> done{false};
    std::string answer;
    std::thread run([&] {
        answer = RunProgram({"sh", "-c", command + " 1>&2"}).stderrText;
        done = true;
    });
    RunUntil([&] { return done.load(); }, 60);
    run.join();
    return answer;
}

std::string XWindowId(appkit::Window& window)
{
    return std::to_string((unsigned long long)appkit::WindowWidgetOf(window)->winId());
}

bool ListCellPoint(appkit::Window& window, int row, int column, int& x, int& y)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    auto* tree = top ? top->findChild<QTreeView*>() : nullptr;
    if (!tree || !tree->model() || row < 0 || row >= tree->model()->rowCount() || column < 0 ||
        column >= tree->model()->columnCount())
        return false;
    const QPoint centre = tree->viewport()->mapTo(top, tree->visualRect(tree->model()->index(row, column)).center());
    x = centre.x();
    y = centre.y();
    return true;
}
