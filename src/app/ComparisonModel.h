#pragma once

#include "recon/ComparisonTables.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QFont>
#include <QIcon>
#include <functional>
#include <utility>

struct RowNotes;

// Shows the comparison table as the grid sees it: the rows the filter lets through, in index order,
// with the display texts of the table. The two tick columns are edited in place and posted at once;
// the window is told of each tick so it can keep the other side clear; while the model is read
// only (a command runs) the ticks take no input, and everything else shows as before. The cells
// that show a row's difference are coloured in their band's hue, the empty side of a missing
// document shaded, a repeated key's folio marked, and a mark beside the motive tells what was
// sent.
class ComparisonModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Called after the table's cursor moved to the ticked row and before the tick is posted,
    // with the column and whether the box is now checked.
    using TickHandler = std::function<void(Column column, bool checked)>;

    explicit ComparisonModel(MemTable& table, QObject* parent = nullptr);

    void setTickHandler(TickHandler handler) { mTick = std::move(handler); }
    // The decimals the amounts are shown with: they decide which amounts read differently.
    void setDecimals(int decimals);
    // The notes of the last search; null for none. Kept, not copied: the owner outlives us.
    void setNotes(const RowNotes* notes);
    // The grid's font, of which highlighted values take the bold face.
    void setFont(const QFont& font);
    // Repaints every row, after the notes changed.
    void notesChanged();
    // Today, as the window's clock has it: a send's mark of another year says the year.
    void setToday(std::function<QDate()> today) { mToday = std::move(today); }
    // While a command runs: the ticks show, but cannot be changed.
    void setReadOnly(bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant markData(int row, Column column, int role) const;
    // Repaints the row at that place of the view.
    void rowChanged(int position);
    MemTable& mTable;
    TickHandler mTick;
    int mRows = 0;
    int mDecimals = 2;
    const RowNotes* mNotes = nullptr;
    std::function<QDate()> mToday = [] { return QDate::currentDate(); };
    QFont mBold;
    QIcon mSentIcon;
    QIcon mSentEarlierIcon;
    QIcon mNotSentIcon;
    bool mReadOnly = false;
};
