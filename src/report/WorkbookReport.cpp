/*
 * Builds an Excel workbook with libxlsxwriter in a temporary file and commits it only when every
 * step succeeded. WriteWorkbook makes the formats first, then one sheet per slice of rows, then
 * the summary sheet, and closes the book. Constant-memory mode means a sheet's cells must be
 * written row by row from the top, since an earlier row cannot be returned to. Errors from the
 * sheet and cell calls do not throw where they occur: they collect in one Results object, which is
 * examined after the close and before the commit.
 */
#include "report/WorkbookReport.h"

#include "recon/ComparisonTables.h"
#include "recon/DifferenceView.h"
#include "report/CellMarks.h"
#include "report/DifferenceReport.h"
#include "report/ReportColumns.h"
#include "report/ReportSummary.h"
#include "seams/Error.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Sheet rows taken by the headings. kMaxRowsPerSheet subtracts the same two, so a third heading
// row would need both changed.
constexpr lxw_row_t kHeadingRows = 2;
// The characters an Excel cell holds.
constexpr qsizetype kMaxCellText = 32767;
const char* const kDateFormat = "dd/mm/yyyy";
const char* const kDateTimeFormat = "dd/mm/yyyy hh:mm:ss";

lxw_datetime dateTimeOf(const QDate& date, const QTime& time = QTime(0, 0)) {
    return {date.year(), date.month(),  date.day(),
            time.hour(), time.minute(), double(time.second())};
}

// The bytes live only as long as the returned array: constData() may be used within the same full
// expression, or the array must be kept in a variable.
QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// How a marked cell looks: plain, differing in the branch's or the server's hue, or shaded.
enum class Look { Plain, BranchDiffers, ServerDiffers, Empty, Count };

// Band 2 is the server's side; a differing cell in another band takes the branch's hue. An
// unmarked cell breaks out to the plain look.
Look lookOf(CellMark mark, int band) {
    switch (mark) {
    case CellMark::Differing:
        return band == 2 ? Look::ServerDiffers : Look::BranchDiffers;
    case CellMark::Empty:
        return Look::Empty;
    case CellMark::None:
        break;
    }
    return Look::Plain;
}

// The cell formats of one workbook, each made once: one per kind of cell and look.
class Formats {
public:
    // Makes a format for each pair of look and kind up front, so that cell() is a plain index with
    // no search. The library's workbook owns them: the pointers held here are good until
    // workbook_close.
    explicit Formats(lxw_workbook* book, int decimals) {
        const QByteArray amount = AmountDisplayFormat(decimals).toUtf8();
        for (std::size_t look = 0; look < mCells.size(); ++look) {
            for (std::size_t k = 0; k < mCells[look].size(); ++k) {
                lxw_format* f = workbook_add_format(book);
                switch (CellKind(k)) {
                case CellKind::Date:
                    format_set_num_format(f, kDateFormat);
                    break;
                case CellKind::Amount:
                    format_set_num_format(f, amount.constData());
                    break;
                case CellKind::Tick:
                    format_set_align(f, LXW_ALIGN_CENTER);
                    break;
                default:
                    break;
                }
                mark(f, Look(look));
                mCells[look][k] = f;
            }
        }
        for (std::size_t b = 0; b < mBands.size(); ++b) {
            lxw_format* f = workbook_add_format(book);
            format_set_bold(f);
            format_set_align(f, LXW_ALIGN_CENTER);
            format_set_border(f, LXW_BORDER_THIN);
            if (const Rgb header = kComparisonBands[b].header; header != kNoColour) {
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, header);
                format_set_font_color(f, kBandCaptionText);
            }
            mBands[b] = f;
        }
        mCaption = workbook_add_format(book);
        format_set_bold(mCaption);
        format_set_bottom(mCaption, LXW_BORDER_THIN);
        mLabel = workbook_add_format(book);
        format_set_bold(mLabel);
        mDate = workbook_add_format(book);
        format_set_num_format(mDate, kDateFormat);
        format_set_align(mDate, LXW_ALIGN_LEFT);
        mDateTime = workbook_add_format(book);
        format_set_num_format(mDateTime, kDateTimeFormat);
        format_set_align(mDateTime, LXW_ALIGN_LEFT);
    }

    lxw_format* cell(CellKind kind, Look look) const {
        return mCells[std::size_t(look)][std::size_t(kind)];
    }
    lxw_format* band(int b) const { return mBands.at(std::size_t(b)); }
    lxw_format* caption() const { return mCaption; }
    lxw_format* label() const { return mLabel; }
    lxw_format* date() const { return mDate; }
    lxw_format* dateTime() const { return mDateTime; }

private:
    // Indexes 1 and 2 are the branch and server bands, the same numbering lookOf relies on. Plain
    // falls to the default and leaves f as it is.
    static void mark(lxw_format* f, Look look) {
        auto fill = [f](unsigned colour) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, colour);
        };
        auto differs = [&](const ComparisonBand& band) {
            fill(band.differing);
            format_set_font_color(f, band.differingText);
            format_set_bold(f);
        };
        switch (look) {
        case Look::BranchDiffers:
            differs(kComparisonBands[1]);
            break;
        case Look::ServerDiffers:
            differs(kComparisonBands[2]);
            break;
        case Look::Empty:
            fill(kEmptySide);
            break;
        default:
            break;
        }
    }

    // The inner size takes Amount as the last CellKind: a kind declared after it would make cell()
    // index past the end.
    std::array<std::array<lxw_format*, std::size_t(CellKind::Amount) + 1>, std::size_t(Look::Count)>
        mCells{};
    std::array<lxw_format*, std::size(kComparisonBands)> mBands{};
    lxw_format* mCaption = nullptr;
    lxw_format* mLabel = nullptr;
    lxw_format* mDate = nullptr;
    lxw_format* mDateTime = nullptr;
};

// The library's free alone leaves each sheet's row file open (and on the disk, unlinked, until
// the process ends): closing writes the unfinished book to the temporary, which is then removed.
struct UnwrittenWorkbook {
    // Runs when WriteWorkbook leaves by an exception with the book still open. There book is
    // declared after file, so it is destroyed first and the library lets go of the temporary
    // before WholeFile is destroyed.
    void operator()(lxw_workbook* book) const { workbook_close(book); }
};

// The first failure of the library's calls; the workbook is then not kept.
class Results {
public:
    // A later error does not replace an earlier one, so the message names the point where things
    // first went wrong.
    void operator()(lxw_error error) {
        if (error != LXW_NO_ERROR && mFirst == LXW_NO_ERROR)
            mFirst = error;
    }
    void operator()(const void* made) {
        if (!made)
            (*this)(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    lxw_error first() const { return mFirst; }

private:
    lxw_error mFirst = LXW_NO_ERROR;
};

// Why the workbook refused a value, in the user's words where the cause is known.
QString refusalText(lxw_error error) {
    switch (error) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        // The number in this text is written by hand and must follow kMaxCellText.
        return u"un texto pasa de los 32.767 caracteres que admite una celda de Excel"_s;
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return u"una fila queda fuera de la hoja"_s;
    default:
        return u"el libro no admitió un dato (%1)"_s.arg(QString::fromUtf8(lxw_strerror(error)));
    }
}

// The band row and the caption row that head every sheet of differences.
void writeHeadings(lxw_worksheet* sheet, const Formats& formats, Results& check) {
    const auto& columns = ReportColumns();
    for (std::size_t c = 0; c < columns.size(); ++c)
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columns[c].sheetWidth,
                                   nullptr));
    // The band row: each band's name merged over its columns.
    for (int b = 0; b < int(std::size(kComparisonBands)); ++b) {
        // Finds the band's first and last column. The merge covers all between them, so a band's
        // columns must be adjacent, and there must be at least two: the library refuses to merge a
        // single cell.
        int first = -1;
        int last = -1;
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].band == b) {
                if (first < 0)
                    first = int(c);
                last = int(c);
            }
        const QByteArray name = utf8(QString::fromUtf16(kComparisonBands[b].caption));
        check(worksheet_merge_range(sheet, 0, lxw_col_t(first), 0, lxw_col_t(last),
                                    name.constData(), formats.band(b)));
    }
    for (std::size_t c = 0; c < columns.size(); ++c)
        check(worksheet_write_string(sheet, 1, lxw_col_t(c),
                                     utf8(QString::fromUtf16(columns[c].caption)).constData(),
                                     formats.caption()));
    worksheet_freeze_panes(sheet, kHeadingRows, 0);
}

// The report's rows [first, end) on one sheet, below its headings.
void writeRows(lxw_worksheet* sheet, const DifferenceReport& report, int first, int end,
               const Formats& formats, Results& check) {
    const auto& columns = ReportColumns();
    const MemTable& table = report.table();
    for (int row = first; row < end; ++row) {
        // The sheet row restarts on each sheet while the report row goes on. With first = 1048574,
        // report row 1048574 lands on sheet row 2, the first below the headings, and is numbered
        // 1048575.
        const lxw_row_t r = lxw_row_t(row - first + kHeadingRows);
        const int rowId = report.rowIdAt(row);
        const ColumnMarks marks = MarkedColumns(table, rowId, report.decimals());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const ReportColumn& column = columns[c];
            const lxw_col_t col = lxw_col_t(c);
            lxw_format* format = formats.cell(column.kind, lookOf(marks[c], column.band));
            // Must come before any lookup in the table: this column's field is -1.
            if (column.kind == CellKind::RowNumber) {
                check(worksheet_write_number(sheet, r, col, row + 1, format));
                continue;
            }
            // Handled before the null test, so a tick column is read through boolAt whatever it
            // holds. A false tick still gets a blank cell to carry its fill.
            if (column.kind == CellKind::Tick) {
                check(table.boolAt(rowId, column.field)
                          ? worksheet_write_string(sheet, r, col, "x", format)
                          : worksheet_write_blank(sheet, r, col, format));
                continue;
            }
            // A null has no value to convert, but its cell is still written so that the shading or
            // highlight shows.
            if (table.isNullAt(rowId, column.field)) {
                check(worksheet_write_blank(sheet, r, col, format));
                continue;
            }
            switch (column.kind) {
            case CellKind::Date: {
                lxw_datetime when = dateTimeOf(table.dateAt(rowId, column.field));
                check(worksheet_write_datetime(sheet, r, col, &when, format));
                break;
            }
            case CellKind::Count:
                check(worksheet_write_number(sheet, r, col, table.intAt(rowId, column.field),
                                             format));
                break;
            // units counts ten-thousandths: 123456 becomes 12.3456.
            case CellKind::Amount:
                // The stored amount; the number format rounds it for display as the grid does.
                check(worksheet_write_number(
                    sheet, r, col, double(table.currencyAt(rowId, column.field).units) / 1e4,
                    format));
                break;
            default: {
                // Always a string cell: a text that reads like a formula stays a text. The
                // library leaves a cell's limit unchecked a row at a time.
                const QString text = report.plainText(row, c);
                // size() counts UTF-16 units. An over-long text is not cut: its cell is left
                // unwritten and the recorded error makes the whole export fail at the end.
                check(text.size() > kMaxCellText
                          ? LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED
                          : worksheet_write_string(sheet, r, col, utf8(text).constData(), format));
                break;
            }
            }
        }
    }
}

void writeSummary(lxw_worksheet* sheet, const ReportSummary& summary, const QStringList& sheets,
                  int rows, const Formats& formats, Results& check) {
    check(worksheet_set_column(sheet, 0, 0, 38, nullptr));
    check(worksheet_set_column(sheet, 1, 1, 22, nullptr));
    lxw_row_t row = 0;
    auto label = [&](const QString& text) {
        check(worksheet_write_string(sheet, row, 0, utf8(text).constData(), formats.label()));
    };
    auto date = [&](const QString& text, const QDate& value) {
        label(text);
        // An invalid date leaves the value cell empty, but the label stays and the row is still
        // used up.
        if (value.isValid()) {
            lxw_datetime when = dateTimeOf(value);
            check(worksheet_write_datetime(sheet, row, 1, &when, formats.date()));
        }
        ++row;
    };
    auto text = [&](const QString& name, const QString& value) {
        label(name);
        check(worksheet_write_string(sheet, row, 1, utf8(value).constData(), nullptr));
        ++row;
    };
    auto count = [&](const QString& name, int value) {
        label(name);
        check(worksheet_write_number(sheet, row, 1, value, nullptr));
        ++row;
    };
    date(u"Desde"_s, summary.desde);
    date(u"Hasta"_s, summary.hasta);
    text(u"Sucursal"_s, summary.sucursal);
    text(u"Servidor"_s, summary.servidor);
    label(u"Búsqueda"_s);
    if (summary.searchedAt.isValid()) {
        lxw_datetime when = dateTimeOf(summary.searchedAt.date(), summary.searchedAt.time());
        check(worksheet_write_datetime(sheet, row, 1, &when, formats.dateTime()));
    }
    // The search time's label sits on row 4, so this moves to row 6 and leaves row 5 blank; the
    // four counts take rows 6 to 9.
    row += 2;
    count(u"Documentos diferentes en la sucursal"_s, summary.counts.branchDifferent);
    count(u"Documentos diferentes en el servidor"_s, summary.counts.serverDifferent);
    count(u"Total de docs en la sucursal"_s, summary.branchCount);
    count(u"Total de docs en el servidor"_s, summary.counts.serverTotal);
    // With a single sheet, sheets.at(1) below would not exist. Otherwise row 10 stays blank and
    // the note, after two labelled rows, goes to row 13.
    if (sheets.size() > 1) {
        ++row;
        count(u"Filas exportadas"_s, rows);
        text(u"Hojas de diferencias"_s, sheets.join(u", "_s));
        check(worksheet_write_string(
            sheet, row, 0,
            utf8(u"Las filas no caben en una hoja: siguen en las hojas \"%1\" a \"%2\", cada "
                 u"una con los encabezados repetidos."_s.arg(sheets.at(1), sheets.constLast()))
                .constData(),
            nullptr));
    }
}

} // namespace

// Even an empty report gets one sheet. done is the number of rows that already have a sheet: 5
// rows by 2 add a sheet at done = 2 and at 4 and stop at 6, giving three, while 4 rows give two.
// rowsPerSheet must be positive or the loop would not advance.
QStringList DifferenceSheetNames(int rows, int rowsPerSheet) {
    QStringList names{u"Diferencias"_s};
    for (int done = rowsPerSheet; done < rows; done += rowsPerSheet)
        names << u"Diferencias (%1)"_s.arg(names.size() + 1);
    return names;
}

void WriteWorkbook(const QString& path, const DifferenceReport& report,
                   const ReportSummary& summary, int rowsPerSheet) {
    // At the upper bound the last data row of a sheet has the zero-based index 1048573 + 2 =
    // 1048575, the last one Excel has.
    Q_ASSERT(rowsPerSheet > 0 && rowsPerSheet <= kMaxRowsPerSheet);
    WholeFile file(path);
    if (!file.open(false))
        throw FileWriteError(WriteFailureText(path, file.reason()));
    // A million rows would otherwise be held in memory until the close: each row goes to a
    // temporary file, kept on the target's disk, as soon as the next begins.
    const QByteArray name = QFile::encodeName(file.temporaryPath());
    // Both paths are named arrays declared before book, so their buffers outlive the workbook that
    // was given pointers into them.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.constData());
    // Closed unkept if a step below throws; the close below takes it over otherwise.
    std::unique_ptr<lxw_workbook, UnwrittenWorkbook> book(
        workbook_new_opt(name.constData(), &options));
    if (!book)
        throw FileWriteError(WriteFailureText(path, FileErrorReason(ENOMEM, {})));

    Results check;
    const Formats formats(book.get(), report.decimals());
    const QStringList sheets = DifferenceSheetNames(report.rowCount(), rowsPerSheet);
    for (int s = 0; s < sheets.size(); ++s) {
        lxw_worksheet* sheet = workbook_add_worksheet(book.get(), utf8(sheets[s]).constData());
        // A null sheet is recorded first, then the loop ends: the failure is thrown after the
        // close, not here.
        check(sheet);
        if (!sheet)
            break;
        writeHeadings(sheet, formats, check);
        // Slices of the report: 5 rows with 2 per sheet give [0, 2), [2, 4) and [4, 5). With no
        // rows the single sheet gets headings only.
        const int first = s * rowsPerSheet;
        writeRows(sheet, report, first, std::min(report.rowCount(), first + rowsPerSheet), formats,
                  check);
    }
    lxw_worksheet* resumen = workbook_add_worksheet(book.get(), "Resumen");
    check(resumen);
    if (resumen)
        writeSummary(resumen, summary, sheets, report.rowCount(), formats, check);
    // Closing writes the file and frees the workbook, whatever it returns.
    errno = 0;
    // release() comes first because the close frees the book: the unique_ptr must not close it
    // again.
    const lxw_error closed = workbook_close(book.release());
    // Copied at once, before another call can overwrite errno.
    const int closeErrno = errno;
    // A refused value is told before a failed close, since it names the cause. Either throw skips
    // the commit.
    if (check.first() != LXW_NO_ERROR)
        throw FileWriteError(WriteFailureText(path, refusalText(check.first())));
    if (closed != LXW_NO_ERROR) {
        // The library's own codes say little of why a file failed; a full disk is the usual.
        const bool full = QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable() == 0;
        throw FileWriteError(
            WriteFailureText(path, FileErrorReason(full ? ENOSPC : closeErrno,
                                                   u"no se pudo escribir el libro (%1)"_s.arg(
                                                       QString::fromUtf8(lxw_strerror(closed))))));
    }
    // Reached only with no recorded error and a successful close; the library has let go of the
    // temporary by now.
    if (!file.commit())
        throw FileWriteError(WriteFailureText(path, file.reason()));
}
