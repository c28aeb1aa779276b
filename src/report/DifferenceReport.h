#pragma once

#include <QList>
#include <QString>

class MemTable;
struct RowNotes;

// Who reads a CSV: a program (zelma-cli's output), which gets every text as stored, or a person
// opening it in a spreadsheet (the window's export), who gets texts a spreadsheet would take
// for a formula made harmless and a byte-order mark that tells the spreadsheet it is UTF-8.
enum class CsvReader { Machine, Person };

// The rows the difference view of the comparison table shows, numbered from 1 in view order, read
// when the report is made; the table must stay as it is while the report is used. The text table
// shows what the grid shows, in the user's locale; CSV and the workbook write values for machines.
class DifferenceReport {
public:
    // decimals: the amounts' decimals, as the "decimales" editor chose them.
    DifferenceReport(const MemTable& comparison, int decimals);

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
    // group separator, ticks 1 or 0, whatever the locale. For a machine every text is written
    // as stored, so the document reads back to the very texts. For a person the text starts
    // with a byte-order mark, and a text cell starting with "=", "+", "-", "@", a tab or a
    // carriage return gets a leading apostrophe (see NeutralisedCsvText); numbers stay plain.
    QString csv(CsvReader reader = CsvReader::Machine) const;
    // A cell as CSV writes it, before quoting; row from 0, column of ReportColumns().
    QString plainText(int row, std::size_t column) const;

private:
    const MemTable& mTable;
    int mDecimals;
    QList<int> mRowIds;
};

// A text cell as a spreadsheet should show it, not evaluate it: with an apostrophe before a
// leading "=", "+", "-", "@", tab or carriage return, the usual defence against formulas.
QString NeutralisedCsvText(const QString& text);

// The texts of a text table or note made safe for a terminal: every control character (C0, DEL
// and C1, escape sequences included) becomes a blank, so a text cannot move the cursor, change
// colours or break the table's lines and columns.
QString TerminalText(QString text);
