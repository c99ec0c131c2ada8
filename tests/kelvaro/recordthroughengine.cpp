/*
 * Runs one capture from loading the driver to finding the file, with the engine stopped by a
 * message that arrives at the window. A failed step sets why and returns an empty path; success
 * leaves why untouched.
 */
#include "recordthroughengine.h"

#include <vector>

#include "support/ctengineprobe.h"
#include "support/outputpump.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

std::string RecordThroughEngine(EngineRig& rig, int blocks, std::string& why)
{
    if (!rig.driver.Load()) {
        why = "the driver did not load";
        return "";
    }
    EngineWindow window;
    if (!window.Create()) {
        why = "no window";
        return "";
    }
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    if (!rig.Connect(engine, window.hwndDlg)) {
        why = "the engine did not connect: " + trace.Text();
        return "";
    }
    engine.Record();
    OutputPump pump(*rig.hw, CTEngineProbe::Player(engine));
    // The || runs these in order: blocks played, stop message counted, engine stopped; the first
    // failure skips the later waits.
    if (!rig.PlayBlocks(engine, blocks) || !RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; }) ||
        !RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; })) {
        why = "the recording did not end: " + trace.Text();
        engine.Disconnect();
        return "";
    }
    engine.Disconnect();
    ui::RunPending();
    std::vector<std::string> files = FolderFiles(rig.recordings);
    // The folder must be empty beforehand: one older file plus the new one gives "2 recordings: "
    // and no path.
    if (files.size() != 1) {
        why = std::to_string(files.size()) + " recordings: " + trace.Text();
        return "";
    }
    return rig.recordings + "/" + files[0];
}
