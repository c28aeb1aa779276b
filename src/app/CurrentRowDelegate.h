#pragma once

#include <QStyledItemDelegate>

// Paints the grid's current row with a light tint and a frame instead of the selection fill,
// which would cover the cells' own colours: the highlighted values and the repeated folio's
// mark stay readable on the row the cursor stands on (after a search, its first row).
class CurrentRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The tint laid over the current row's cells: the selection's hue, mostly transparent.
    static QColor tint(const QPalette& palette);
};
