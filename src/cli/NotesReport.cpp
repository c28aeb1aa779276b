#include "cli/NotesReport.h"

#include "recon/ComparisonTables.h"
#include "recon/RowNotes.h"
#include "report/DifferenceReport.h"

using namespace Qt::StringLiterals;

namespace {

// "  12  Entrada 105" for the shown row at that position.
QString rowLine(const MemTable& comparison, int position, int rowId) {
    // The texts come from the database or the server: filtered as the table's cells are.
    return u"  %1  %2 %3"_s.arg(position + 1)
        .arg(TerminalText(comparison.textAt(rowId, field(Cmp::Concepto))),
             TerminalText(comparison.textAt(rowId, field(Cmp::Folio))));
}

// Lines under a heading for each shown row the test picks, in view order.
template <typename Pick>
QString section(const MemTable& comparison, const QString& heading, Pick pick) {
    QString out;
    const int shown = comparison.isOpen() ? comparison.recordCount() : 0;
    for (int position = 0; position < shown; ++position) {
        const int rowId = comparison.rowIdAt(position);
        const QString detail = pick(rowId);
        if (!detail.isNull())
            out += rowLine(comparison, position, rowId) + u": "_s + detail + u'\n';
    }
    return out.isEmpty() ? out : heading + u'\n' + out;
}

QString oneLine(QString text) {
    return text.replace(u'\n', u"; "_s);
}

} // namespace

QString SearchNotesText(const MemTable& comparison, const RowNotes& notes) {
    QString out = section(comparison, u"Folios repetidos:"_s, [&](int rowId) {
        const auto it = notes.duplicates.constFind(rowId);
        return it == notes.duplicates.constEnd() ? QString() : oneLine(DuplicateText(*it));
    });
    out += section(comparison, u"Enviados en un envío anterior:"_s, [&](int rowId) {
        const auto it = notes.sends.constFind(rowId);
        return it == notes.sends.constEnd() || it->outcome != SendNote::Outcome::SentEarlier
                   ? QString()
                   : SendText(*it);
    });
    return out;
}

QString SendNotesText(const MemTable& comparison, const RowNotes& notes) {
    // The way each row went or was to go; the time is that of the run just printed.
    auto with = [&](SendNote::Outcome outcome) {
        return [&notes, outcome](int rowId) {
            const auto it = notes.sends.constFind(rowId);
            if (it == notes.sends.constEnd() || it->outcome != outcome)
                return QString();
            return it->toServer ? u"de la sucursal al servidor"_s : u"del servidor a la sucursal"_s;
        };
    };
    return section(comparison, u"Enviados:"_s, with(SendNote::Outcome::Sent)) +
           section(comparison, u"No enviados, el envío terminó antes de llegar a ellos:"_s,
                   with(SendNote::Outcome::NotSent));
}
