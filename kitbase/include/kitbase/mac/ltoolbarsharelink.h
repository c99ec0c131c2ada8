#pragma once
// The share commands of the main window's toolbar: pages of the social networks that share the
// product's home page. Main thread only.

class LMainWindow;

// The share commands' ids: the Share item's menu, and the pages.
constexpr int kShareMenuCommand = 9303;
constexpr int kShareFacebookCommand = 9310;
constexpr int kShareTwitterCommand = 9311;
constexpr int kShareLinkedInCommand = 9316;
constexpr int kShareLikeMakerCommand = 9320;

class LToolBarShareLinkBarOrButton {
public:
    // Drops the share menu down under the Share item, or opens the share page of a share command
    // with the window's encoded product address; false for any other id.
    static bool HandleCommand(LMainWindow& window, int command);
};
