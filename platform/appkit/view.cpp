#include "platform/appkit/view.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "nativewidget_p.h"
#include "platform/appkit/window.h"
#include "window_p.h"

namespace appkit {

View::View(const Rect& frameRect) : View(frameRect, new NativeWidget(new QWidget()))
{
}

View::View(const Rect& frameRect, NativeWidget* adopt) : native(adopt), frame(frameRect)
{
    ApplyGeometry();
}

View::~View()
{
    // Subviews that others still hold keep their widgets: detach them before this widget goes.
    while (!subviews.empty())
        subviews.back()->RemoveFromSuperview();
    ClearAssociations();
    delete native;
}

void View::Retain()
{
    retainCount++;
}

void View::Release()
{
    if (--retainCount == 0)
        delete this;
}

void View::SetFrame(const Rect& value)
{
    frame = value;
    ApplyGeometry();
}

void View::ApplyGeometry()
{
    QWidget* widget = WidgetOf(this);
    if (!widget || contentOf)
        return;
    // Flipped views: the frame's origin is the top-left corner in the superview. Qt gets the
    // rounded edges; the exact frame stays here.
    int left = (int)std::lround(frame.MinX());
    int top = (int)std::lround(frame.MinY());
    int right = (int)std::lround(frame.MaxX());
    int bottom = (int)std::lround(frame.MaxY());
    widget->setGeometry(left, top, right - left, bottom - top);
}

void View::AddSubview(View* view)
{
    if (!view || view == this)
        return;
    view->Retain();
    view->RemoveFromSuperview();
    subviews.push_back(view);
    view->superview = this;
    if (QWidget* child = WidgetOf(view)) {
        // Reparenting hides a widget; show it again unless the view is hidden.
        child->setParent(WidgetOf(this));
        view->ApplyGeometry();
        child->setVisible(!view->hidden);
    }
}

void View::RemoveFromSuperview()
{
    if (Window* window = GetWindow())
        WindowForgetView(*window, this);
    if (contentOf) {
        contentOf->SetContentView(nullptr);
        return;
    }
    if (!superview)
        return;
    View* parent = superview;
    parent->subviews.erase(std::remove(parent->subviews.begin(), parent->subviews.end(), this),
                           parent->subviews.end());
    superview = nullptr;
    if (QWidget* widget = WidgetOf(this)) {
        widget->hide();
        widget->setParent(nullptr);
    }
    Release();
}

Window* View::GetWindow() const
{
    const View* view = this;
    while (view->superview)
        view = view->superview;
    return view->contentOf;
}

bool View::IsInHierarchy() const
{
    return superview != nullptr || contentOf != nullptr;
}

bool View::IsDescendantOf(const View* ancestor) const
{
    for (const View* view = this; view; view = view->superview)
        if (view == ancestor)
            return true;
    return false;
}

void View::SetHidden(bool hide)
{
    hidden = hide;
    if (QWidget* widget = WidgetOf(this))
        if (!contentOf && (superview || hide))
            widget->setVisible(!hide);
}

bool View::IsHiddenOrHasHiddenAncestor() const
{
    for (const View* view = this; view; view = view->superview)
        if (view->hidden)
            return true;
    return false;
}

void View::SetAssociatedPointer(const void* key, void* value)
{
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    slot = Associated{value, nullptr, nullptr};
    if (!value)
        associations.erase(key);
}

void* View::AssociatedPointer(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.pointer;
}

void View::SetAssociatedView(const void* key, View* view)
{
    if (view)
        view->Retain();
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    slot = Associated{view, view, nullptr};
    if (!view)
        associations.erase(key);
}

View* View::AssociatedView(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.view;
}

void View::SetAssociatedObject(const void* key, std::shared_ptr<void> object)
{
    Associated& slot = associations[key];
    if (slot.view)
        slot.view->Release();
    void* pointer = object.get();
    slot = Associated{pointer, nullptr, std::move(object)};
    if (!pointer)
        associations.erase(key);
}

std::shared_ptr<void> View::AssociatedObject(const void* key) const
{
    auto found = associations.find(key);
    return found == associations.end() ? nullptr : found->second.object;
}

void View::ClearAssociations()
{
    std::map<const void*, Associated> gone;
    gone.swap(associations);
    for (auto& entry : gone)
        if (entry.second.view)
            entry.second.view->Release();
}

} // namespace appkit
