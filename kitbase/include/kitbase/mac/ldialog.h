#pragma once
// Dialogs: a window with a run of its own, created from a generated layout or blank at a size
// for dialogs that build their controls in code, run modally (true only when closed with IDOK);
// and the modeless dialog, a floating panel that runs without blocking anything.

#include <cstdint>

#include "kitbase/mac/lcocoawindow.h"

// A generated layout's builder: creates the dialog's controls at the origin (x, y) in points,
// and the standard Help, OK and Cancel buttons as well when standardButtons is set.
typedef void (*DialogGenerateFunction)(LWindow& dialog, int x, int y, bool standardButtons);

class LDialog : public LWindow {
public:
    // One generated layout, as a layout file's generated code hands it to Open.
    struct OpenGenData {
        // The content's size in points.
        int32_t width;
        int32_t height;
        char szCaption[260];
        // The title bar shows a close button.
        bool bCloseButton;
        DialogGenerateFunction pfnGenerate;
    };

    // The dialog's platform window is created as a panel.
    bool bCreateAsPanel = false;

    LDialog();
    // A panel still open is torn down here.
    ~LDialog();

    // Runs the dialog over the parent (null: none): modally, true only when closed with IDOK.
    virtual bool Run(LWindow* parent, LCocoaDialogCenterMode mode);

    // Creates the dialog from the layout and runs it centred on the screen over the window of the
    // parent handle (null: none). A dialog that is open already is only brought back (false).
    bool Open(LWindowHandle parent, const OpenGenData& data);
    // Creates the window, its controls and the standard button row from the layout; an open
    // dialog is centred over its parent and shown instead.
    bool CreateFromLXA(const OpenGenData& data);
    // An empty dialog of width x height units of two points each, run centred on the screen.
    bool OpenBlankNonResizable(LWindowHandle parent, int width, int height);
    // The same sized in the window's character units.
    bool OpenBlankNonResizable(LWindowHandle parent, float width, float height);

private:
    bool RunBlank(LWindowHandle parent, int widthPixels, int heightPixels);
};

class LModelessDialog : public LDialog {
public:
    // Close as soon as the dialog stops being the key window.
    bool bAutoClose = false;
    // Show the window when Run starts.
    bool bShowOnRun = true;

    LModelessDialog();
    // A panel still open is closed with IDOK first.
    virtual ~LModelessDialog();

    using LDialog::Close;
    // Closes and destroys the panel at once (it has no loop of its own).
    void Close(int result) override;
    void Close() override;
    void EvDeactivate() override;
    // Shows the panel floating and returns at once.
    bool Run(LWindow* parent, LCocoaDialogCenterMode mode) override;

    // Whether losing the key status closes the dialog; the panel floats either way.
    void SetAutoCloseOnFocusLost(bool autoClose);
};
