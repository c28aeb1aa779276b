/*
 * Renders the shown rows of the comparison table as an aligned text table or as CSV. The
 * constructor stores the row ids in view order, and later reads go through them to the table,
 * which is held by reference and must outlive the report. The text path builds its cells first to
 * learn the column widths, then pads, marks and joins them line by line. The CSV path starts from
 * the unformatted values of plainText and quotes them last.
 */
#include "report/DifferenceReport.h"

#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "recon/RowNotes.h"
#include "report/CellMarks.h"
#include "report/ReportColumns.h"
#include "table/AmountText.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kColumnGap = u"  "_s;
const QString kBandGap = u" | "_s;

QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled too: 5" pipe becomes "5"" pipe".
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

QString padded(const QString& text, int width, bool right) {
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

QString withoutTrailingBlanks(QString line) {
    // Only spaces at the very end go. A marked last cell ends in its reset sequence, so the
    // padding inside it stays.
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1) == u' ')
        --end;
    line.truncate(end);
    return line;
}

// How the table marks a cell for a terminal.
enum class TextMark { None, Differing, Empty, Repeated };

// The grid's highlights in a terminal's colours: white on the band's own blue or green, as
// the band headers read; the empty side on grey; a repeated folio black on yellow.
QString styled(const QString& padded, TextMark mark, int band) {
    const char* start = nullptr;
    switch (mark) {
    case TextMark::None:
        return padded;
    case TextMark::Differing:
        start = band == 2 ? "\x1b[1;97;42m" : "\x1b[1;97;44m";
        break;
    case TextMark::Empty:
        start = "\x1b[47m";
        break;
    case TextMark::Repeated:
        start = "\x1b[30;43m";
        break;
    }
    // The reset closes each marked cell, so its colour does not run on into the gap or the next
    // column.
    return QString::fromLatin1(start) + padded + QStringLiteral("\x1b[0m");
}

} // namespace

QString NeutralisedCsvText(const QString& text) {
    static const QString kFormulaStarts = u"=+-@\t\r"_s;
    // The first character alone decides: -5 kg becomes '-5 kg, while 5-3 is returned unchanged.
    if (!text.isEmpty() && kFormulaStarts.contains(text.front()))
        return u'\'' + text;
    return text;
}

// A line end or tab read from the database would break the table's lines and columns; the
// table shows a blank there, the CSV keeps the text as it is.
QString TerminalText(QString text) {
    // Each control character is replaced one for one, so the length stays the same: a CR LF pair
    // between two words becomes two blanks.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            c = u' ';
    return text;
}

DifferenceReport::DifferenceReport(const MemTable& comparison, int decimals)
    : mTable(comparison), mDecimals(decimals) {
    // A closed table counts as having no rows, and the report then consists of its headings alone.
    const int shown = comparison.isOpen() ? comparison.recordCount() : 0;
    mRowIds.reserve(shown);
    for (int position = 0; position < shown; ++position)
        mRowIds.push_back(comparison.rowIdAt(position));
}

QString DifferenceReport::plainText(int row, std::size_t column) const {
    const ReportColumn& c = ReportColumns()[column];
    const int rowId = mRowIds.at(row);
    // Row numbers and ticks are answered before the null test, so these cells always hold a value;
    // in the other kinds a null gives an empty text, not a zero.
    if (c.kind == CellKind::RowNumber)
        return QString::number(row + 1);
    if (c.kind == CellKind::Tick)
        return mTable.boolAt(rowId, c.field) ? u"1"_s : u"0"_s;
    if (mTable.isNullAt(rowId, c.field))
        return {};
    switch (c.kind) {
    case CellKind::Motive:
        return MotiveText(mTable, rowId, c.field);
    case CellKind::Date:
        return mTable.dateAt(rowId, c.field).toString(Qt::ISODate);
    case CellKind::Count:
        return QString::number(mTable.intAt(rowId, c.field));
    case CellKind::Amount:
        return AmountText(mTable.currencyAt(rowId, c.field).units, mDecimals, QLocale::c(), false);
    default:
        return mTable.textAt(rowId, c.field);
    }
}

QString DifferenceReport::text(bool colour, const RowNotes* notes) const {
    const auto& columns = ReportColumns();
    auto cell = [&](int row, std::size_t c) -> QString {
        const ReportColumn& column = columns[c];
        const int rowId = mRowIds.at(row);
        switch (column.kind) {
        case CellKind::RowNumber:
            return QString::number(row + 1);
        case CellKind::Tick:
            return mTable.boolAt(rowId, column.field) ? u"x"_s : QString();
        default:
            return TerminalText(mTable.displayTextAt(rowId, column.field));
        }
    };
    // Indexed by column first, then by row. A column's width starts at its caption and grows with
    // its cells: a caption of 5 characters over cells of 3 and 8 gives 8.
    std::vector<QStringList> cells(columns.size());
    std::array<int, kReportColumnCount> widths{};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        widths[c] = int(QString::fromUtf16(columns[c].caption).size());
        for (int row = 0; row < rowCount(); ++row) {
            cells[c].push_back(cell(row, c));
            widths[c] = std::max(widths[c], int(cells[c].back().size()));
        }
    }

    auto markOf = [&](int row, std::size_t c, const ColumnMarks& marks) {
        const int rowId = mRowIds.at(row);
        // Tested before the row's marks, so a repeated folio shows as repeated even when it also
        // differs or is empty.
        if (notes && columns[c].field == field(Cmp::Folio) && notes->duplicates.contains(rowId))
            return TextMark::Repeated;
        switch (marks[c]) {
        case CellMark::Differing:
            return TextMark::Differing;
        case CellMark::Empty:
            return TextMark::Empty;
        default:
            return TextMark::None;
        }
    };
    // row < 0: the headings, never marked.
    auto line = [&](const std::function<QString(std::size_t)>& text, int row) {
        // Worked out once per line and only when colour is wanted; otherwise the marks stay at
        // None.
        const ColumnMarks marks =
            colour && row >= 0 ? MarkedColumns(mTable, mRowIds.at(row), mDecimals) : ColumnMarks{};
        QString out;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                out += columns[c].band != columns[c - 1].band ? kBandGap : kColumnGap;
            // Padded before it is styled, because the escape characters would count towards the
            // width and shift the columns after it.
            const QString cell = padded(text(c), widths[c], IsNumberKind(columns[c].kind));
            out += colour && row >= 0 ? styled(cell, markOf(row, c, marks), columns[c].band) : cell;
        }
        return withoutTrailingBlanks(out) + u'\n';
    };

    // The band names sit over their columns, each padded to the width its columns take.
    QString bands;
    for (std::size_t b = 0; b < std::size(kComparisonBands); ++b) {
        int width = 0;
        // The gaps between a band's columns count as well: widths 4, 6 and 3 give 4, then 12, then
        // 17. This lines up with the rows below only while a band's columns stand together and the
        // bands follow in index order.
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].band == int(b))
                width += widths[c] + (width > 0 ? int(kColumnGap.size()) : 0);
        if (b > 0)
            bands += kBandGap;
        bands += QString::fromUtf16(kComparisonBands[b].caption).leftJustified(width);
    }

    QString out = withoutTrailingBlanks(bands) + u'\n';
    out += line([&](std::size_t c) { return QString::fromUtf16(columns[c].caption); }, -1);
    for (int row = 0; row < rowCount(); ++row)
        out += line([&](std::size_t c) { return cells[c][row]; }, row);
    return out;
}

QString DifferenceReport::csv(CsvReader reader) const {
    const auto& columns = ReportColumns();
    const QString lineEnd = u"\r\n"_s;
    QStringList fields;
    for (const ReportColumn& column : columns)
        fields.push_back(csvField(QString::fromUtf16(column.csvName)));
    const bool person = reader == CsvReader::Person;
    // The byte-order mark has to be the very first character, so it is put before the joined
    // headings and not into the first field, where quoting could place a quote ahead of it.
    QString out = (person ? u"\uFEFF"_s : QString()) + fields.join(u',') + lineEnd;
    for (int row = 0; row < rowCount(); ++row) {
        fields.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QString text = plainText(row, c);
            // The apostrophe is added before quoting so that it lands inside the quotes: =A1,B1
            // becomes "'=A1,B1". Amounts are not of the Text kind, so a negative one keeps its
            // leading minus and stays a number.
            fields.push_back(csvField(
                person && columns[c].kind == CellKind::Text ? NeutralisedCsvText(text) : text));
        }
        out += fields.join(u',') + lineEnd;
    }
    return out;
}
