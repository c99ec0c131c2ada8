/*
 * Shows one page view at a time under a Qt tab bar that straddles the top edge of a framed pane.
 * The item list and the selected index are the authority; SyncBar rewrites the bar from them after
 * a change. A click travels the other way, from the bar's signal to Select, which asks for
 * permission, announces the change, swaps the pages and reports the result. The syncing flag
 * separates the two directions, so that a rewrite of the bar is not taken for a click. Pages are
 * retained from insertion until they are removed or the view is destroyed.
 */
#include "platform/appkit/tabview.h"

#include <QFrame>
#include <QResizeEvent>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

#include "nativewidget_p.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

// Cocoa's tab view metrics at the regular size, in points: the visible body inside the frame
// (its bezel and shadow lie outside), the tab strip's height at the body's top, and the content
// rectangle inside the frame.
constexpr EdgeInsets kTabBodyInsets{6, 7, 10, 7};
constexpr double kTabStripHeight = 24;
constexpr EdgeInsets kTabContentInsets{34, 10, 13, 10};

// The tab view's widget: the strip over a pane; the pages are its children in between.
class TabWidget : public QWidget {
public:
    TabWidget() : bar(new QTabBar(this)), pane(new QFrame(this))
    {
        bar->setExpanding(false);
        bar->setDrawBase(false);
        pane->setFrameShape(QFrame::StyledPanel);
        // Keeps the pane beneath the bar, which overlaps its upper edge.
        pane->lower();
    }
    QTabBar* bar;
    QFrame* pane;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        Place();
    }

public:
    // Centres the bar and starts the pane at half the strip's height. In a widget 300 wide and 200
    // high, a bar that wants 120 sits at x 90, and the pane runs from y 12 with a height of 188.
    void Place()
    {
        int strip = (int)kTabStripHeight;
        int width = std::min(bar->sizeHint().width(), this->width());
        bar->setGeometry((this->width() - width) / 2, 0, width, strip);
        pane->setGeometry(0, strip / 2, this->width(), std::max(0, height() - strip / 2));
        bar->raise();
    }
};

// The cast is unchecked and relies on the constructor having installed a TabWidget.
TabWidget* TabWidgetOf(const View* view)
{
    return static_cast<TabWidget*>(WidgetOf(view));
}

} // namespace

struct TabViewAccess {
    static void Connect(TabView* view, TabWidget* widget)
    {
        // The bar has already moved when this signal arrives, so Select has to move it back if the
        // choice is refused. With the widget as context, the connection ends when the widget is
        // destroyed.
        QObject::connect(widget->bar, &QTabBar::currentChanged, widget, [view](int index) {
            if (!view->syncing)
                view->Select(index);
        });
    }
};

TabView::TabView(const Rect& frameRect) : View(frameRect, new NativeWidget(new TabWidget()))
{
    TabViewAccess::Connect(this, TabWidgetOf(this));
    SetAlignmentRectInsets(kTabBodyInsets);
    // The selected page follows the content rectangle.
    frameObserver = cf::NotificationCenter::Default().AddObserver(kViewFrameDidChangeNotification, this,
                                                                  [this](const std::string&, const void*) { Layout(); });
}

TabView::~TabView()
{
    // The observer's callback uses this view and its pages, so it goes before the pages are
    // released.
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    for (Item& item : items)
        if (item.page)
            item.page->Release();
}

// An index out of range appends. A null page is allowed and gives a tab with empty content.
void TabView::InsertTabViewItem(const std::string& label, View* page, int index)
{
    if (index < 0 || index > NumberOfTabViewItems())
        index = NumberOfTabViewItems();
    if (page)
        page->Retain();
    items.insert(items.begin() + index, Item{label, page});
    // Keeps the same item selected when one is put at or before it: with 1 selected, inserting at
    // 0 makes it 2.
    if (selected >= index)
        selected++;
    SyncBar();
    // The first item is selected at once, unless ShouldSelect refuses it.
    if (selected < 0)
        Select(index);
}

void TabView::RemoveTabViewItem(int index)
{
    if (index < 0 || index >= NumberOfTabViewItems())
        return;
    View* page = items[index].page;
    bool wasSelected = selected == index;
    // The page leaves the view while the item's reference still keeps it alive.
    if (wasSelected && page)
        page->RemoveFromSuperview();
    items.erase(items.begin() + index);
    if (page)
        page->Release();
    if (selected > index)
        selected--;
    if (wasSelected) {
        // Nothing counts as selected until Select succeeds, so this stays -1 if the neighbour is
        // refused or no item is left.
        selected = -1;
        SyncBar();
        // The item that moved into the gap is preferred, or else the new last one: removing index
        // 2 of three selects 1, removing index 0 selects the new 0.
        if (!items.empty())
            Select(std::min(index, NumberOfTabViewItems() - 1));
        return;
    }
    SyncBar();
}

// Choosing the current item again does nothing here, whereas Select would run its callbacks once
// more.
void TabView::SelectTabViewItemAtIndex(int index)
{
    if (index >= 0 && index < NumberOfTabViewItems() && index != selected)
        Select(index);
}

std::string TabView::Label(int index) const
{
    return index >= 0 && index < NumberOfTabViewItems() ? items[index].label : std::string();
}

void TabView::SetLabel(int index, const std::string& label)
{
    if (index < 0 || index >= NumberOfTabViewItems())
        return;
    items[index].label = label;
    SyncBar();
}

View* TabView::PageView(int index) const
{
    return index >= 0 && index < NumberOfTabViewItems() ? items[index].page : nullptr;
}

void TabView::SetTabless(bool noTabs)
{
    tabless = noTabs;
    SetAlignmentRectInsets(noTabs ? EdgeInsets{0, 0, 0, 0} : kTabBodyInsets);
    if (TabWidget* widget = TabWidgetOf(this)) {
        widget->bar->setHidden(noTabs);
        widget->pane->setHidden(noTabs);
    }
    // The content rectangle has just changed, so the visible page has to be placed again.
    Layout();
}

Rect TabView::ContentRect() const
{
    const Size& size = Frame().size;
    if (tabless)
        return MakeRect(0, 0, size.width, size.height);
    // A 200 by 100 frame gives a page 180 wide and 53 high at (10, 34). A frame smaller than the
    // insets gives a size of zero, not a negative one.
    return MakeRect(kTabContentInsets.left, kTabContentInsets.top,
                    std::max(0.0, size.width - kTabContentInsets.left - kTabContentInsets.right),
                    std::max(0.0, size.height - kTabContentInsets.top - kTabContentInsets.bottom));
}

void TabView::Select(int index)
{
    if (index < 0 || index >= NumberOfTabViewItems())
        return;
    // The callbacks below run client code that may drop the last reference to this view.
    Retain();
    if (!ShouldSelect(index)) {
        // A refused click leaves the strip on the tab that stays selected.
        SyncBar();
        Release();
        return;
    }
    // WillSelect still sees the old selection; DidSelect runs once the new page is in place.
    WillSelect(index);
    int previous = selected;
    selected = index;
    SyncBar();
    ShowSelectedPage(previous);
    DidSelect(index);
    Release();
}

void TabView::ShowSelectedPage(int previous)
{
    if (previous >= 0 && previous < NumberOfTabViewItems() && previous != selected)
        if (View* old = items[previous].page)
            old->RemoveFromSuperview();
    Layout();
}

void TabView::Layout()
{
    if (selected < 0 || selected >= NumberOfTabViewItems() || !items[selected].page)
        return;
    View* page = items[selected].page;
    Rect content = ContentRect();
    // The widget starts at the body: the page's widget sits there, its frame stays the content.
    page->SetFrame(content);
    // The page is added only when it is not here yet, so a resize just changes its frame.
    if (page->Superview() != this)
        AddSubview(page);
}

void TabView::SyncBar()
{
    TabWidget* widget = TabWidgetOf(this);
    if (!widget)
        return;
    // Qt emits currentChanged when the first tab is added and when the current index moves;
    // without the flag these would call Select again.
    syncing = true;
    while (widget->bar->count() > NumberOfTabViewItems())
        widget->bar->removeTab(widget->bar->count() - 1);
    while (widget->bar->count() < NumberOfTabViewItems())
        widget->bar->addTab(QString());
    // Texts are rewritten by position because tabs are only added or removed at the end. Qt reads
    // a single & as a shortcut marker, so "R&D" is passed as "R&&D" to show as "R&D".
    for (int at = 0; at < NumberOfTabViewItems(); at++)
        widget->bar->setTabText(at, QString::fromStdString(items[at].label).replace("&", "&&"));
    widget->bar->setCurrentIndex(selected);
    // New labels change the width the bar asks for, without any resize event to place it.
    widget->Place();
    syncing = false;
}

} // namespace appkit
