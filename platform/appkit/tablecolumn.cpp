/*
 * Paints column headers with the application's Qt style and keeps the settings of a table column.
 * A header cell paints its section background, then its title, and then an arrow if the outline
 * view sorts by the column that owns the cell. Column setters for width, minimum width, resizing,
 * hiding, header cell and title store the new value first and then report it to the table view, if
 * there is one, which therefore reads the new state.
 */
#include "platform/appkit/tablecolumn.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

#include "../coregraphics/context_p.h"
#include "font_p.h"
#include "outlineview_p.h"
#include "platform/appkit/outlineview.h"

namespace appkit {

namespace {

// Rounds outwards to whole pixels, so the result covers the whole input: x 10.5 with width 20
// spans 10.5 to 30.5 and becomes x 10 with width 21.
QRect ToQt(const Rect& rect)
{
    return QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height).toAlignedRect();
}

} // namespace

TableHeaderCell::TableHeaderCell(const std::string& text) : title(text), font(Font::LabelFontOfSize(SystemFontSize()))
{
}

void TableHeaderCell::DrawWithFrame(cg::Context& context, const Rect& frame, View* controlView)
{
    // Without a painter only the background is skipped; the interior is still asked to draw and
    // checks for a painter itself.
    if (QPainter* painter = context.impl()->Prepare()) {
        QStyleOptionHeader option;
        option.rect = ToQt(frame);
        option.state = QStyle::State_Raised | QStyle::State_Horizontal;
        // A cell drawn for no view counts as enabled.
        if (!controlView || controlView->IsEnabled())
            option.state |= QStyle::State_Enabled;
        option.palette = QApplication::palette();
        QApplication::style()->drawControl(QStyle::CE_HeaderSection, &option, painter);
    }
    DrawInteriorWithFrame(context, frame, controlView);
}

void TableHeaderCell::DrawInteriorWithFrame(cg::Context& context, const Rect& frame, View* controlView)
{
    // Leaves before the sort check too, so this skips the arrow along with the title.
    if (!HasAttributedTitle())
        return;
    DrawTitle(context, TitleRectForBounds(frame));
    // The column the view sorts by shows which way.
    auto* outline = dynamic_cast<OutlineView*>(controlView);
    // The list must not be empty from here on, because front() is read below.
    if (!outline || outline->SortDescriptors().empty())
        return;
    // A cell holds no link to its column, so the owner is found by comparing cell pointers. Only
    // the first sort descriptor counts; columns named by later ones get no arrow.
    for (TableColumn* column : outline->TableColumns())
        if (column->HeaderCell() == this && column->Identifier() == outline->SortDescriptors().front().key)
            DrawSortIndicatorWithFrame(context, frame, controlView, outline->SortDescriptors().front().ascending, 0);
}

void TableHeaderCell::DrawSortIndicatorWithFrame(cg::Context& context, const Rect& frame, View* controlView,
                                                 bool ascending, int priority)
{
    (void)controlView;
    (void)priority;
    // Counts each call, including one that finds no painter and returns below.
    indicatorsDrawn++;
    QPainter* painter = context.impl()->Prepare();
    if (!painter)
        return;
    QStyleOptionHeader option;
    option.rect = ToQt(SortIndicatorRectForBounds(frame));
    option.state = QStyle::State_Enabled;
    option.palette = QApplication::palette();
    option.sortIndicator = ascending ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, painter);
}

Rect TableHeaderCell::TitleRectForBounds(const Rect& bounds) const
{
    // Room for the arrow is kept even when none is drawn, so a title does not move or change its
    // elision when sorting starts.
    return MakeRect(bounds.origin.x + kTitleMargin, bounds.origin.y,
                    std::max(0.0, bounds.size.width - 2 * kTitleMargin - kIndicatorWidth), bounds.size.height);
}

Rect TableHeaderCell::SortIndicatorRectForBounds(const Rect& bounds) const
{
    // The square shrinks to fit a low header and is centred vertically: a side of 10 in a height
    // of 20 starts 5 below the top.
    double side = std::min(kIndicatorWidth, bounds.size.height);
    return MakeRect(bounds.MaxX() - kTitleMargin - side, bounds.origin.y + (bounds.size.height - side) / 2, side,
                    side);
}

void TableHeaderCell::DrawTitle(cg::Context& context, const Rect& rect) const
{
    QPainter* painter = context.impl()->Prepare();
    if (!painter || font.IsNil())
        return;
    const QFont& qfont = font.data_()->font;
    painter->setFont(qfont);
    painter->setPen(QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
    QRectF box(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    QString shown = QFontMetricsF(qfont).elidedText(QString::fromStdString(title), Qt::ElideRight, box.width());
    Qt::Alignment horizontal = alignment == FieldAlignment::Right    ? Qt::AlignRight
                               : alignment == FieldAlignment::Centre ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
    painter->drawText(box, (int)(horizontal | Qt::AlignVCenter), shown);
}

// The header cell exists from the start and SetHeaderCell refuses null, which is why SetTitle can
// use it unchecked.
TableColumn::TableColumn(const std::string& columnIdentifier)
    : identifier(columnIdentifier), headerCell(std::make_unique<TableHeaderCell>(""))
{
}

double TableColumn::Width() const
{
    return width;
}

void TableColumn::SetWidth(double value)
{
    // With a minimum of 40, a request for 10 stores 40.
    width = std::max(value, minWidth);
    if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetMinWidth(double value)
{
    minWidth = std::max(0.0, value);
    // Raising the minimum past the width goes through SetWidth, which also reports the change, so
    // the table view hears of it once. With width 50, a minimum of 80 widens the column to 80,
    // while a minimum of 30 leaves it at 50.
    if (width < minWidth)
        SetWidth(minWidth);
    else if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetResizingMask(unsigned mask)
{
    resizingMask = mask;
    if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetHidden(bool value)
{
    hidden = value;
    if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetHeaderCell(std::unique_ptr<TableHeaderCell> cell)
{
    if (!cell)
        return;
    // Destroys the previous cell, so pointers to it must not be kept across this call.
    headerCell = std::move(cell);
    if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetTitle(const std::string& title)
{
    headerCell->SetTitle(title);
    if (tableView)
        OutlineViewAccess::ColumnChanged(*tableView, *this);
}

void TableColumn::SetSortDescriptorPrototype(const SortDescriptor& descriptor)
{
    prototype = descriptor;
    hasPrototype = true;
}

} // namespace appkit
