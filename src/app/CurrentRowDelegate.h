#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QTableView;

// Shows the grid's current row with a light tint and a frame instead of the selection fill,
// which would cover the cells' own colours: the highlighted values and the repeated folio's
// mark stay readable on the row the cursor stands on (after a search, its first row).
class CurrentRowDelegate : public QStyledItemDelegate {
public:
    // Takes over the view's selection colours: the style paints the current row's background
    // in the light tint, and the frame is drawn in the selection's own colour.
    explicit CurrentRowDelegate(QTableView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The light tint of the current row, from the selection's colour.
    static QColor tint(const QColor& selection);

private:
    QColor mFrame;
};
