#pragma once

#include <QList>
#include <QString>

class MemTable;
struct RowNotes;

// The rows the difference view of mLocal shows, numbered from 1 in view order, read when the
// report is made; the table must stay as it is while the report is used. The text table shows
// what the grid shows, in the user's locale; CSV and the workbook write values for machines.
class DifferenceReport {
public:
    // decimals: the amounts' decimals, as the "decimales" editor chose them.
    DifferenceReport(const MemTable& mLocal, int decimals);

    int rowCount() const { return int(mRowIds.size()); }
    int rowIdAt(int row) const { return mRowIds.at(row); }
    const MemTable& table() const { return mTable; }
    int decimals() const { return mDecimals; }

    // Band names over column captions, columns padded to their widest text, " | " between
    // the bands; lines end with LF and carry no trailing blanks. With colour, for a terminal,
    // the cells the grid highlights are wrapped in ANSI sequences (the padding inside them):
    // differing values in their band's colour, the empty side of a missing document, and the
    // folio of a key the notes say is repeated.
    QString text(bool colour = false, const RowNotes* notes = nullptr) const;
    // RFC 4180: a header line, fields quoted when they hold a comma, a quote or a line end,
    // quotes doubled, lines ending with CR LF. Dates yyyy-mm-dd, numbers with a point and no
    // group separator, ticks 1 or 0, whatever the locale.
    QString csv() const;
    // A cell as CSV writes it, before quoting; row from 0, column of ReportColumns().
    QString plainText(int row, std::size_t column) const;

private:
    const MemTable& mTable;
    int mDecimals;
    QList<int> mRowIds;
};
