// The current row keeps its cells' own colours: a light tint and a frame mark it, where the
// selection's fill used to cover the differing values and the repeated folio's mark.
#include "app/ComparisonModel.h"
#include "app/CurrentRowDelegate.h"
#include "recon/ComparisonTables.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Paints one cell as the grid would and returns the colour in its middle.
QColor PaintedMiddle(const QModelIndex& index, bool current) {
    const QRect cell(0, 0, 60, 18);
    QImage image(cell.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (current)
        option.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    QTableView view;
    CurrentRowDelegate delegate(&view);
    delegate.paint(&painter, option, index);
    painter.end();
    return image.pixelColor(cell.width() / 2, cell.height() / 2);
}

int Distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// A cell with a colour of its own (a differing value's, the repeated folio's) reads in that
// colour under the tint when its row is current, not in the selection's colour.
TEST(CurrentRow, KeepsTheCellsOwnColourUnderATint) {
    QStandardItemModel model(1, 2);
    const QColor marked(255, 200, 200);
    model.setData(model.index(0, 0), QStringLiteral("A00000001"));
    model.setData(model.index(0, 0), marked, Qt::BackgroundRole);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // The style fills the current row in the view's selection colour: a light tint now.
    QTableView view;
    CurrentRowDelegate delegate(&view);
    const QColor rowFill = view.palette().color(QPalette::Highlight);
    EXPECT_EQ(rowFill, CurrentRowDelegate::tint(highlight));
    EXPECT_GT(rowFill.lightness(), 200);

    const QColor plain = PaintedMiddle(model.index(0, 0), false);
    const QColor current = PaintedMiddle(model.index(0, 0), true);
    EXPECT_LT(Distance(plain, marked), 10);
    // Closer to the cell's own colour than to the selection's, and yet marked.
    EXPECT_LT(Distance(current, marked), Distance(current, highlight));
    EXPECT_GT(Distance(current, marked), 0);
}

// The narrow server "Cancelado" column reads "Can"; its header tells the full caption.
TEST(CurrentRow, HeadersTellTheirFullCaption) {
    std::unique_ptr<MemTable> table = MakeComparisonTable();
    ComparisonModel model(*table);
    EXPECT_EQ(model.headerData(int(Column::EstatusSrv), Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("Cancelado"));
    EXPECT_EQ(
        model.headerData(int(Column::PartidasSrv), Qt::Horizontal, Qt::ToolTipRole).toString(),
        QStringLiteral("Ptds"));
}

} // namespace
