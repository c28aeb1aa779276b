/*
 * Paints the current row in two passes: the cell as if it were not selected, then a thin veil and
 * the row's frame over it. The constructor prepares the view's palette once, and paint draws with
 * the colour kept from before that change.
 */
#include "app/CurrentRowDelegate.h"

#include <QPainter>
#include <QTableView>

// A channel at 0 becomes 204 and one at 255 stays 255, so no tint is darker than 204.
QColor CurrentRowDelegate::tint(const QColor& selection) {
    // A fifth of the selection's colour over white.
    const auto mix = [](int c) { return 255 - (255 - c) / 5; };
    return QColor(mix(selection.red()), mix(selection.green()), mix(selection.blue()));
}

CurrentRowDelegate::CurrentRowDelegate(QTableView* view)
    : QStyledItemDelegate(view), mFrame(view->palette().color(QPalette::Highlight)) {
    QPalette palette = view->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, tint(mFrame));
        // Selected text keeps the ordinary text colour, as a light one would be lost on the tint.
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    view->setPalette(palette);
}

void CurrentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const bool current = option.state & QStyle::State_Selected;
    QStyleOptionViewItem plain(option);
    // The cell paints its own colours; where it has none, the row's tint shows through.
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, plain, index);
    if (!current)
        return;
    painter->save();
    const QRect cell = option.rect;
    QColor veil = mFrame;
    veil.setAlpha(40);
    painter->fillRect(cell, veil);
    painter->setPen(QPen(mFrame, 1));
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    // The sides are drawn at the outer columns only, so the cells together read as one frame.
    if (index.column() == 0)
        painter->drawLine(cell.topLeft(), cell.bottomLeft());
    if (index.column() == index.model()->columnCount(index.parent()) - 1)
        painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
}
