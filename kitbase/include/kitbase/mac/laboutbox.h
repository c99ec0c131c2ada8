#pragma once
// The about box "Acerca de Kelvaro": a modeless window with an about page (icon, product name,
// version, distributor and a link to the product's web page) and two text pages, the licence
// terms and the credits of the components, chosen by a tab control. The about page is a small
// window, a text page a large one. Main thread only.

#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/ldialog.h"

class LAboutBox : public LModelessDialog {
public:
    // Control ids.
    static constexpr int kIcon = 101;
    static constexpr int kName = 102;
    static constexpr int kVersion = 103;
    static constexpr int kDistributor = 104;
    static constexpr int kWebLink = 107;
    static constexpr int kTabs = 108;
    static constexpr int kText = 110;

    LAboutBox();
    // The window must have been closed before.
    ~LAboutBox();

    // Opens the window over the parent (null: none) and returns at once. An about box that is
    // open already is an error: it is only brought to the front (false).
    bool Open(LWindowHandle parent);

    void InitDialog() override;
    void Command(int command, int detail) override;
    void EvActivate() override;

    // Lays out the page of the selected tab.
    void TabViewUpdate();
    void ShowOrHideAboutPage();

    // The web address a distributor's setting gives: "http://" in front unless it has a scheme.
    static void WebAddress(const char* setting, char* url);

    LStringLongTemplate<char> szLicenseTerms;
    LStringLongTemplate<char> szCredits;
    bool bAboutPage = false;

private:
    void LayoutTextPage();
};
