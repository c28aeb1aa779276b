/*
 * Finds the keys that repeat on either side and words the notes about repeats and sends.
 * FindDuplicateKeys walks the server table first, filing each repeat count under a comparison row
 * id, then walks the comparison and gives every row of a repeated key the same counts. Both walks
 * rely on each table's order keeping equal keys adjacent, since only neighbouring rows are
 * compared.
 */
#include "recon/RowNotes.h"

#include "recon/ComparisonTables.h"
#include "table/CrossTableSearch.h"

#include <QSet>

namespace {

constexpr int kConcepto = field(Cmp::Concepto);
constexpr int kFolio = field(Cmp::Folio);
// sameKey reads both tables through the same two column numbers, so their layouts must agree on
// them.
static_assert(field(Cmp::Concepto) == field(Srv::Concepto) &&
              field(Cmp::Folio) == field(Srv::Folio));

bool sameKey(const MemTable& t, int a, int b) {
    return t.sameTextAt(a, kFolio, t, b, kFolio) && t.sameTextAt(a, kConcepto, t, b, kConcepto);
}

// Calls run(first, end) for each stretch of the table's order whose rows share a key.
template <typename Run> void forEachKeyRun(const MemTable& t, Run run) {
    const int count = t.isOpen() ? t.recordCount() : 0;
    int start = 0;
    // Runs one step past the last row to close the final stretch: keys A, A, B give run(0, 2) at p
    // = 2 and run(2, 3) at p = 3.
    for (int p = 1; p <= count; ++p) {
        if (p < count && sameKey(t, t.rowIdAt(p - 1), t.rowIdAt(p)))
            continue;
        run(start, p);
        start = p;
    }
}

QString documents(int n) {
    return QString::number(n) + QStringLiteral(" documentos");
}

} // namespace

QHash<int, DuplicateCount> FindDuplicateKeys(MemTable& comparison, const MemTable& serverTable,
                                             bool serverRows) {
    // Each key the server repeats, by the first comparison row with that key: the comparison gave
    // every server row one, matched or appended.
    QHash<int, int> serverRepeats;
    if (serverRows && serverTable.isOpen()) {
        CrossTableSearch search(comparison, serverTable);
        forEachKeyRun(serverTable, [&](int first, int end) {
            if (end - first < 2)
                return;
            const int row = search.firstRowFor(serverTable.rowIdAt(first));
            if (row >= 0)
                serverRepeats.insert(row, end - first);
        });
    }

    QHash<int, DuplicateCount> out;
    forEachKeyRun(comparison, [&](int first, int end) {
        DuplicateCount count;
        for (int p = first; p < end; ++p) {
            const int row = comparison.rowIdAt(p);
            if (!comparison.isNullAt(row, field(Cmp::id)))
                ++count.branch;
            // The server's count sits under one row id only and the other rows yield 0, so the
            // maximum finds it wherever that row falls in the stretch.
            if (!serverRepeats.isEmpty())
                count.server = std::max(count.server, serverRepeats.value(row));
        }
        // A lone branch document is no repeat: one in the branch against two on the server becomes
        // 0 and 2, and DuplicateText then writes just the server's line.
        if (count.branch < 2)
            count.branch = 0;
        if (count.branch == 0 && count.server == 0)
            return;
        for (int p = first; p < end; ++p)
            out.insert(comparison.rowIdAt(p), count);
    });
    return out;
}

QString DuplicateText(DuplicateCount count) {
    QStringList lines;
    if (count.branch > 1)
        lines << QStringLiteral("Folio repetido en la sucursal (") + documents(count.branch) + u')';
    if (count.server > 1)
        lines << QStringLiteral("Folio repetido en el servidor (") + documents(count.server) + u')';
    return lines.join(u'\n');
}

QString SendTime(const QDateTime& at, const QDate& today) {
    // A mark of another year says which.
    return at.toString(at.date().year() == today.year() ? QStringLiteral("dd/MM HH:mm")
                                                        : QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString SendText(const SendNote& note, const QDate& today) {
    const QString way = note.toServer ? QStringLiteral("de la sucursal al servidor")
                                      : QStringLiteral("del servidor a la sucursal");
    switch (note.outcome) {
    case SendNote::Outcome::Sent:
        return QStringLiteral("enviado el ") + SendTime(note.at, today) + u' ' + way;
    // The time is unset for this outcome, so the text leaves it out.
    case SendNote::Outcome::NotSent:
        return QStringLiteral("marcado para enviar ") + way +
               QStringLiteral("; no se envió: el envío terminó antes de llegar a él");
    case SendNote::Outcome::SentEarlier:
        return QStringLiteral("enviado el ") + SendTime(note.at, today) + u' ' + way +
               QStringLiteral(" en un envío anterior; aún no replicado");
    }
    return {};
}
