#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class MemTable;
struct RowNotes;

// The rows the difference view of mLocal shows, numbered from 1 in view order, with the texts
// the grid shows for them: the motive's text, both sides' values, the amounts in the display
// format the decimals chose. Ticks read "x" in the table and 1 or 0 in CSV. For a terminal
// the table marks what the grid highlights: the differing values in their band's colours, the
// empty side of a missing document, a repeated key's folio.
class DifferenceReport {
public:
    enum class Mark : quint8 { None, Differing, Empty, Repeated };

    // The decimals decide, as in the grid, which amounts read differently.
    explicit DifferenceReport(const MemTable& mLocal, int decimals = 2,
                              const RowNotes* notes = nullptr);

    int rowCount() const { return int(mRows.size()); }

    // Band names over column captions, columns padded to their widest text, " | " between
    // the bands; lines end with LF and carry no trailing blanks. With colour, marked cells are
    // wrapped in ANSI sequences (the padding inside them).
    QString table(bool colour = false) const;
    // RFC 4180: a header line, fields quoted when they hold a comma, a quote or a line end,
    // quotes doubled, lines ending with CR LF.
    QString csv() const;

private:
    struct Row {
        QStringList texts;
        QList<bool> ticks; // per column; only the tick columns use it
        QList<Mark> marks; // per column
    };
    QList<Row> mRows;
};
