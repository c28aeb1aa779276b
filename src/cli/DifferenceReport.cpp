/*
 * Turns the comparison grid into a report. The constructor copies each record, in the grid's
 * order, into a row of texts, ticks and marks; the table and the CSV are then built from these
 * copies without going back to the grid. One list of columns drives all of them, and a column's
 * place in it is also the index of its cell in a row. The table pads, cleans and can colour its
 * cells, while the CSV keeps texts exact and leaves the marks out.
 */
#include "cli/DifferenceReport.h"

#include "recon/ComparisonTables.h"
#include "recon/RowMarks.h"
#include "recon/RowNotes.h"

#include <algorithm>
#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

enum class Kind { Number, Text, Tick };

struct ReportColumn {
    const char16_t* caption; // as the grid heads the column
    const char16_t* csvName; // unique across the bands
    int band;
    int field; // -1: the row number
    Kind kind;
    bool rightAligned;
};

constexpr int kRowNumber = -1;

// Columns of one band must stay together and the bands in order, because table() puts a band gap
// wherever the band changes and sets the band names above in the order 0, 1, 2.
const std::array<ReportColumn, 17> kColumns = {{
    {u"#", u"#", 0, kRowNumber, Kind::Number, true},
    {u"Nat", u"Nat", 0, field(Cmp::Nat), Kind::Text, false},
    {u"Concepto", u"Concepto", 0, field(Cmp::Concepto), Kind::Text, false},
    {u"Folio", u"Folio", 0, field(Cmp::Folio), Kind::Text, false},
    {u"Motivo", u"Motivo", 0, field(Cmp::FF), Kind::Text, false},
    {u"Sel", u"Sel", 1, field(Cmp::Sel), Kind::Tick, false},
    {u"Fecha", u"Fecha", 1, field(Cmp::Fecha), Kind::Text, false},
    {u"Cancelado", u"Cancelado", 1, field(Cmp::Estatus), Kind::Text, false},
    {u"Almacén", u"Almacén", 1, field(Cmp::almacen), Kind::Text, false},
    {u"Ptds", u"Ptds", 1, field(Cmp::Partidas), Kind::Text, true},
    {u"Importe", u"Importe", 1, field(Cmp::Costo), Kind::Text, true},
    {u"Sel", u"SelSrv", 2, field(Cmp::SelSrv), Kind::Tick, false},
    {u"Fecha", u"FechaSrv", 2, field(Cmp::FechaSrv), Kind::Text, false},
    {u"Cancelado", u"CanceladoSrv", 2, field(Cmp::EstatusSrv), Kind::Text, false},
    {u"Almacén", u"AlmacénSrv", 2, field(Cmp::AlmacenSrv), Kind::Text, false},
    {u"Ptds", u"PtdsSrv", 2, field(Cmp::PartidasSrv), Kind::Text, true},
    {u"Importe", u"ImporteSrv", 2, field(Cmp::CostoSrv), Kind::Text, true},
}};

const std::array<const char16_t*, 3> kBands = {u"Documento", u"Sucursal", u"Servidor"};

const QString kColumnGap = u"  "_s;
const QString kBandGap = u" | "_s;

// Quotes are added only where a comma, quote or line end needs them: 3" tubo becomes "3"" tubo".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

// A line end or tab read from the database would break the table's lines and columns; the
// table shows a blank there, the CSV keeps the text as it is.
QString oneLine(QString text) {
    // Each character is replaced by exactly one blank, so the text's length does not change.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return text;
}

// Pads but never cuts: a text longer than width comes back whole.
QString padded(const QString& text, int width, bool right) {
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

QString withoutTrailingBlanks(QString line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1) == u' ')
        --end;
    line.truncate(end);
    return line;
}

// The grid's highlights in a terminal's colours: white on the band's own blue or green, as
// the band headers read; the empty side on grey; a repeated folio black on yellow.
QString styled(const QString& padded, DifferenceReport::Mark mark, int band) {
    using Mark = DifferenceReport::Mark;
    const char* start = nullptr;
    switch (mark) {
    case Mark::None:
        return padded;
    case Mark::Differing:
        start = band == 2 ? "\x1b[1;97;42m" : "\x1b[1;97;44m";
        break;
    case Mark::Empty:
        start = "\x1b[47m";
        break;
    case Mark::Repeated:
        start = "\x1b[30;43m";
        break;
    }
    // The codes go around text that is already padded, so they do not count towards its width, and
    // the reset keeps the colour out of the gap that follows.
    return QString::fromLatin1(start) + padded + QStringLiteral("\x1b[0m");
}

} // namespace

DifferenceReport::DifferenceReport(const MemTable& mLocal, int decimals, const RowNotes* notes) {
    // A closed table gives a report without rows; its headings are still written.
    const int shown = mLocal.isOpen() ? mLocal.recordCount() : 0;
    for (int position = 0; position < shown; ++position) {
        const int rowId = mLocal.rowIdAt(position);
        const RowMarks marks = MarkRow(mLocal, rowId, decimals);
        const bool repeated = notes && notes->duplicates.contains(rowId);
        Row row;
        for (const ReportColumn& column : kColumns) {
            // A cell has one mark and the first match wins: a repeated folio hides a difference,
            // and a difference hides an empty side. The row number has no field, so it is kept
            // away from the marks.
            Mark mark = Mark::None;
            if (column.field == field(Cmp::Folio) && repeated)
                mark = Mark::Repeated;
            else if (column.field >= 0 && marks.differs(Cmp(column.field)))
                mark = Mark::Differing;
            else if (column.field >= 0 && marks.isEmpty(Cmp(column.field)))
                mark = Mark::Empty;
            // Every column adds to all three lists, even if its text is empty or its tick unused,
            // so that they keep the same indexes.
            row.marks.push_back(mark);
            bool tick = false;
            QString text;
            if (column.field == kRowNumber)
                text = QString::number(position + 1);
            else if (column.kind == Kind::Tick)
                tick = mLocal.boolAt(rowId, column.field);
            else
                text = mLocal.displayTextAt(rowId, column.field);
            row.texts.push_back(text);
            row.ticks.push_back(tick);
        }
        mRows.push_back(row);
    }
}

QString DifferenceReport::table(bool colour) const {
    // Used both for measuring and for writing, so the widths always fit what is shown.
    auto cell = [](const Row& row, std::size_t c) {
        return kColumns[c].kind == Kind::Tick ? (row.ticks[qsizetype(c)] ? u"x"_s : QString())
                                              : oneLine(row.texts[qsizetype(c)]);
    };
    std::array<int, kColumns.size()> widths{};
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        // The caption sets the least width, which also keeps every width above zero.
        widths[c] = int(QString::fromUtf16(kColumns[c].caption).size());
        for (const Row& row : mRows)
            widths[c] = std::max(widths[c], int(cell(row, c).size()));
    }

    // The heading passes no row, and so gets no colour.
    auto line = [&](const std::function<QString(std::size_t)>& text, const Row* row) {
        QString out;
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            if (c > 0)
                out += kColumns[c].band != kColumns[c - 1].band ? kBandGap : kColumnGap;
            const QString cell = padded(text(c), widths[c], kColumns[c].rightAligned);
            out += colour && row ? styled(cell, row->marks[qsizetype(c)], kColumns[c].band) : cell;
        }
        // A coloured last cell ends in the reset code, not a blank, so its coloured padding is
        // kept.
        return withoutTrailingBlanks(out) + u'\n';
    };

    // The band names sit over their columns, each padded to the width its columns take.
    QString bands;
    for (std::size_t b = 0; b < kBands.size(); ++b) {
        // Gaps count between columns only: widths 3, 5 and 4 give 3 + (5 + 2) + (4 + 2) = 16.
        int width = 0;
        for (std::size_t c = 0; c < kColumns.size(); ++c)
            if (kColumns[c].band == int(b))
                width += widths[c] + (width > 0 ? int(kColumnGap.size()) : 0);
        if (b > 0)
            bands += kBandGap;
        bands += QString::fromUtf16(kBands[b]).leftJustified(width);
    }

    QString out = withoutTrailingBlanks(bands) + u'\n';
    out += line([](std::size_t c) { return QString::fromUtf16(kColumns[c].caption); }, nullptr);
    for (const Row& row : mRows)
        out += line([&](std::size_t c) { return cell(row, c); }, &row);
    return out;
}

// Every line ends in CRLF, the last one too. Ticks are written as 1 or 0, and texts keep their
// control characters, unlike in the table.
QString DifferenceReport::csv() const {
    const QString lineEnd = u"\r\n"_s;
    QStringList header;
    for (const ReportColumn& column : kColumns)
        header.push_back(csvField(QString::fromUtf16(column.csvName)));
    QString out = header.join(u',') + lineEnd;
    for (const Row& row : mRows) {
        QStringList fields;
        for (std::size_t c = 0; c < kColumns.size(); ++c)
            fields.push_back(kColumns[c].kind == Kind::Tick
                                 ? (row.ticks[qsizetype(c)] ? u"1"_s : u"0"_s)
                                 : csvField(row.texts[qsizetype(c)]));
        out += fields.join(u',') + lineEnd;
    }
    return out;
}
