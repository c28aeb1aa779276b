/*
 * Serves an in-memory table to a grid, one model row for each position in the table's present
 * order, with texts, ticks and difference colours worked out on request. The table's signals drive
 * it: a layout reset becomes a model reset, and a changed row becomes dataChanged. Reading turns
 * the position into a row id before it asks for marks or values. Ticking goes the other way,
 * through the table's cursor: move there, tell the handler, edit and post. The setters for
 * decimals, notes, font and read-only state leave the rows in place, so they repaint without a
 * reset.
 */
#include "app/ComparisonModel.h"

#include "app/GridPalette.h"
#include "recon/RowMarks.h"
#include "recon/RowNotes.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

bool isTick(Column c) {
    return gridColumn(c).kind == CellKind::Tick;
}

// A small round badge for the motive column: a tick for a document sent, an exclamation mark
// for one ticked but not sent.
QIcon badge(const QColor& colour, bool tick) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The circle runs from 0.5 to 11.5, which leaves room for its smoothed edge and puts its
    // centre at (6, 6), the x of the exclamation mark.
    painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (tick) {
        painter.drawPolyline(QPolygonF({{3.2, 6.2}, {5.2, 8.2}, {8.8, 3.8}}));
    } else {
        painter.drawLine(QPointF(6, 3), QPointF(6, 6.6));
        // With the round cap of the pen, a single point comes out as a round dot 1.8 wide.
        painter.drawPoint(QPointF(6, 8.8));
    }
    return QIcon(pixmap);
}

} // namespace

ComparisonModel::ComparisonModel(MemTable& table, QObject* parent)
    : QAbstractTableModel(parent), mTable(table), mSentIcon(badge(QColor(0, 128, 0), true)),
      mSentEarlierIcon(badge(QColor(96, 96, 96), true)),
      mNotSentIcon(badge(QColor(200, 80, 0), false)) {
    mBold.setBold(true);
    mRows = mTable.recordCount();
    connect(&mTable, &MemTable::layoutReset, this, [this] {
        // mRows is a copy that changes only inside the reset, so the view keeps a steady row count
        // until it is told of the new one.
        beginResetModel();
        mRows = mTable.recordCount();
        endResetModel();
    });
    connect(&mTable, &MemTable::rowChanged, this, [this](int rowId) {
        // A row is posted as the current one: its place is known without a search. Posting a
        // tick never moves a row.
        const int position = rowId == mTable.currentRowId() ? mTable.currentPosition() : -1;
        // Only a place among the rows the view knows is repainted alone. Any other change repaints
        // them all, which costs more but needs no search for the row.
        if (position >= 0 && position < mRows)
            rowChanged(position);
        else
            notesChanged();
    });
}

void ComparisonModel::setDecimals(int decimals) {
    if (decimals == mDecimals)
        return;
    mDecimals = decimals;
    notesChanged();
}

void ComparisonModel::setNotes(const RowNotes* notes) {
    mNotes = notes;
    notesChanged();
}

void ComparisonModel::setFont(const QFont& font) {
    mBold = font;
    mBold.setBold(true);
    notesChanged();
}

void ComparisonModel::rowChanged(int position) {
    emit dataChanged(index(position, 0), index(position, columnCount() - 1));
}

void ComparisonModel::notesChanged() {
    // With no rows the last index would be row -1, which is no valid cell to report.
    if (mRows > 0)
        emit dataChanged(index(0, 0), index(mRows - 1, columnCount() - 1));
}

// Colours, faces, tool tips and the badge: read per call from the row's few fields and the
// notes' hash, nothing kept per row.
QVariant ComparisonModel::markData(int row, Column column, int role) const {
    const ComparisonField& shown = gridColumn(column);
    // Both columns take their marks from the notes alone and return inside this block on every
    // path, so they are never coloured as differing.
    if (column == Column::Folio || column == Column::FF) {
        if (!mNotes)
            return {};
        if (column == Column::Folio) {
            // The notes are keyed by row id and not by position, so a mark stays with its row when
            // the order or the filter changes.
            const auto it = mNotes->duplicates.constFind(row);
            if (it == mNotes->duplicates.constEnd())
                return {};
            const GridPalette::CellColours colours = GridPalette::RepeatedFolio();
            switch (role) {
            case Qt::BackgroundRole:
                return colours.background;
            case Qt::ForegroundRole:
                return colours.text;
            case Qt::ToolTipRole:
                return DuplicateText(*it);
            default:
                return {};
            }
        }
        const auto it = mNotes->sends.constFind(row);
        if (it == mNotes->sends.constEnd())
            return {};
        if (role == Qt::ToolTipRole)
            return SendText(*it, mToday());
        if (role == Qt::DecorationRole) {
            switch (it->outcome) {
            case SendNote::Outcome::Sent:
                return mSentIcon;
            case SendNote::Outcome::SentEarlier:
                return mSentEarlierIcon;
            case SendNote::Outcome::NotSent:
                return mNotSentIcon;
            }
        }
        return {};
    }
    // Columns of band 0 belong to no compared side and stay plain. Tips and badges exist only for
    // the two columns above, so those requests leave before the row is compared.
    if (shown.band == 0 || role == Qt::ToolTipRole || role == Qt::DecorationRole)
        return {};
    // Worked out again for each cell and role, so a new value or number of decimals shows at the
    // next repaint with nothing to bring up to date.
    const RowMarks marks = MarkRow(mTable, row, mDecimals);
    if (marks.differs(shown.field)) {
        const GridPalette::CellColours colours = GridPalette::Differing(shown.band);
        if (role == Qt::BackgroundRole)
            return colours.background;
        if (role == Qt::ForegroundRole)
            return colours.text;
        // The font is asked for separately from the colours, so a differing cell becomes bold
        // through a call of its own.
        if (role == Qt::FontRole)
            return mBold;
    } else if (marks.isEmpty(shown.field) && role == Qt::BackgroundRole) {
        return GridPalette::EmptySide();
    }
    return {};
}

int ComparisonModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : mRows;
}

int ComparisonModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Column::Count);
}

QVariant ComparisonModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mRows)
        return {};
    const Column column = Column(index.column());
    // Alignment depends on the column alone, so it is answered before the row is looked up.
    // Amounts and integers go to the right, except in FF, which keeps the view's default.
    if (role == Qt::TextAlignmentRole) {
        const FieldType type = mTable.fields().at(field(gridColumn(column).field)).type;
        if (type == FieldType::Currency || (type == FieldType::Integer && column != Column::FF))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // From here on the row is named by its id, which differs from its position once the table is
    // sorted or filtered. A negative id means that no row stands there, and the cell stays empty.
    const int row = mTable.rowIdAt(index.row());
    if (row < 0)
        return {};
    switch (role) {
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::FontRole:
    case Qt::ToolTipRole:
    case Qt::DecorationRole:
        return markData(row, column, role);
    default:
        break;
    }
    const int f = field(gridColumn(column).field);
    // A tick column answers with its check state only, so no text appears beside the box.
    if (isTick(column)) {
        if (role == Qt::CheckStateRole)
            return mTable.boolAt(row, f) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole)
        return mTable.displayTextAt(row, f);
    return {};
}

void ComparisonModel::setReadOnly(bool on) {
    mReadOnly = on;
    // No value changes here; the repaint makes the view take up the new flags.
    notesChanged();
}

bool ComparisonModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Read-only is tested here as well as in flags, because setData can be called without asking
    // for the flags first.
    if (!index.isValid() || role != Qt::CheckStateRole || !isTick(Column(index.column())) ||
        mReadOnly)
        return false;
    const Column column = Column(index.column());
    const bool checked = value.toInt() == Qt::Checked;
    // The cursor has to move first: edit, setBool and post name no row and work on the current
    // one. It also lets the table's rowChanged signal find the position without a search.
    mTable.moveToPosition(index.row());
    // Called before the edit below opens, so that what the handler changes is not mixed into the
    // edit of this tick.
    if (mTick)
        mTick(column, checked);
    // The column posts its own tick at once, as the grid's check boxes do.
    mTable.edit();
    mTable.setBool(field(gridColumn(column).field), checked);
    mTable.post();
    // The whole row is repainted, not just this cell, since the handler may have changed the other
    // tick.
    rowChanged(index.row());
    return true;
}

QVariant ComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and sections out of range go to the base class, which numbers them from 1 for
    // display.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(Column::Count))
        return QAbstractTableModel::headerData(section, orientation, role);
    // The caption in full where the column is too narrow for it ("Can" for "Cancelado").
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromUtf16(gridColumn(Column(section)).caption);
    return {};
}

Qt::ItemFlags ComparisonModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the box takes no clicks, yet it is still drawn, because data goes on
    // answering the check state.
    if (isTick(Column(index.column())) && !mReadOnly)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
