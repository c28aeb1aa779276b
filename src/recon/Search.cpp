#include "recon/Search.h"

#include "db/BranchQuery.h"
#include "link/Codecs.h"
#include "link/WireDate.h"
#include "platform/UserInterface.h"
#include "recon/Workspace.h"

#include <array>
#include <vector>

namespace {

// The comparison's reads and writes between the two tables, by row id: values are copied as
// the tables hold them, never made into strings.
struct Comparison {
    MemTable& local;
    const MemTable& srv;
    qint64 factor;

    // The motive of a document held on both sides: status first, then lines, then amount.
    int motiveOf(int l, int s) const {
        if (!local.sameTextAt(l, field(Cmp::Estatus), srv, s, field(Srv::Estatus)))
            return Motive::Status;
        if (local.intAt(l, field(Cmp::Partidas)) != srv.intAt(s, field(Srv::Partidas)))
            return Motive::Lines;
        if (AmountsDiffer(local.currencyAt(l, field(Cmp::Costo)),
                          srv.currencyAt(s, field(Srv::Costo)), factor))
            return Motive::Amount;
        return Motive::None;
    }

    void copy(Cmp to, int s, Srv from) { local.copyFieldFrom(field(to), srv, s, field(from)); }

    void writeServerValues(int s) {
        copy(Cmp::IDSrv, s, Srv::id);
        copy(Cmp::EstatusSrv, s, Srv::Estatus);
        copy(Cmp::PartidasSrv, s, Srv::Partidas);
        copy(Cmp::CostoSrv, s, Srv::Costo);
        copy(Cmp::AlmacenSrv, s, Srv::almacen);
    }
};

} // namespace

qint64 ScaleFactor(int decimals) {
    qint64 factor = 1;
    for (int i = 0; i < decimals; ++i)
        factor *= 10;
    return factor;
}

bool AmountsDiffer(Currency branch, Currency server, qint64 factor) {
    // count × factor ÷ 10000, cut toward zero; 128 bits keep it exact for any count.
    auto scaled = [factor](qint64 units) { return (__int128(units) * factor) / 10000; };
    return scaled(branch.units) != scaled(server.units);
}

int LoadBranchDocuments(Workspace& ws, const InventoryPage& page) {
    Query& query = ws.db.Query;
    query.close();
    query.setSql(BranchQuery());
    query.setParamDate(0, page.desde());
    query.setParamDate(1, page.hasta());
    query.execute();

    MemTable& local = *ws.mLocal;
    local.close();
    local.setFiltered(false);
    local.deleteIndexes();
    local.setIndexFieldNames(QString());
    local.open();
    for (; !query.eof(); query.next()) {
        local.appendRecord({query.asInt(0), query.asText(1), query.asText(2), query.asText(3),
                            query.asDate(4), query.asText(5), query.asText(6), query.asInt(7),
                            Currency{query.asCurrency(8)}, true});
    }
    const int n = local.recordCount();
    ws.Status.setText(0, QString::number(n) + QStringLiteral(" docs suc - "));
    local.addIndex(kIndexName, kIndexFields);
    local.setIndexFieldNames(kIndexFields);
    return n;
}

bool FetchServerDocuments(Workspace& ws, const InventoryPage& page) {
    ServerConversation& link = ws.link;
    if (!link.OpenConversation(ws.settings.fServidor, ws.settings.fPuerto,
                               ServerConversation::OpenStyle::Search))
        return false;
    try {
        // Read as the product's clients read it; no line of the request depends on it.
        const bool allWarehouses =
            ReadSetting(ws.db, QStringLiteral("Trelvo"), QStringLiteral("replicación"), QString(),
                        QStringLiteral("usar_todos_los_almacenes")) == u"Si";
        Q_UNUSED(allWarehouses);
        const QString branch =
            ReadSetting(ws.db, QString(), QString(), QString(), QStringLiteral("Sucursal"));
        if (branch.isEmpty()) {
            link.EndConversation();
            return false;
        }
        link.Prm.clear();
        link.Prm.append(branch);
        link.Prm.append(EncodeText(ReadLocalBranches(ws.db, ws.ui)));
        link.Prm.append(DaySerialText(page.desde()));
        link.Prm.append(DaySerialText(page.hasta()));
        link.Prm.append(QStringLiteral("Quorel"));
        link.SendCommand(QStringLiteral("ZELMA"), link.Prm);

        // Every request that got this far answers for mSrv: one that broke before its reply
        // could be received (the receive does nothing then) leaves no rows of the last search.
        MemTable& srv = *ws.mSrv;
        srv.close();
        link.ReceiveTable(srv);
        if (srv.isOpen()) {
            srv.addIndex(kIndexName, kIndexFields);
            srv.setIndexFieldNames(kIndexFields);
            ws.conServ = true;
            ws.totSrv = srv.recordCount();
        } else {
            ws.conServ = false;
        }
    } catch (...) {
        link.EndConversation();
        throw;
    }
    link.EndConversation();
    return true;
}

namespace {

constexpr int kUnknown = -2;
constexpr int kSettled = -3; // nothing is left to do for the row

// Walks the rows of one table in its order and hands each to visit with the first row of the
// other table that has its key (-1: none); known gives it where the caller knows it already
// (kUnknown: it does not; kSettled: the row needs no visit), and can be asked to fetch that
// early. The memory of the rows some steps ahead is asked for early, their records, then their
// key slots, then their partners' records, so that the waits of a large walk overlap instead of
// adding up. A partner among the rows the searched table held when the walk began cannot change
// on the way; one among rows appended on the way is looked for when its turn comes.
template <typename Known, typename Visit>
void walkWithPartners(MemTable& in, const MemTable& of, Known known, Visit visit) {
    MemTable::KeySearch search(in, of);
    const int count = of.recordCount();
    // Partners found for the whole walk at once where the two orders allow it, unless the
    // caller knows most of them already.
    const std::vector<int> inOrder =
        known.partnerOf.empty() ? search.indexedRowsInOrder() : std::vector<int>();
    const bool ready = inOrder.size() == std::size_t(count);
    constexpr int kRecordAhead = 16;
    constexpr int kSlotsAhead = 10;
    constexpr int kPartnerAhead = 4;
    std::array<int, kPartnerAhead + 1> partners{};
    auto lookAhead = [&](int position) {
        if (const int p = position + kRecordAhead; p >= 0 && p < count)
            known.prefetch(of.rowIdAt(p));
        if (const int p = position + kSlotsAhead; p >= 0 && p < count) {
            const int row = of.rowIdAt(p);
            if (const int partner = known(row); partner != kSettled) {
                of.prefetchRow(row);
                if (!ready && partner == kUnknown)
                    search.prefetchLookup(row);
            }
        }
        if (const int p = position + kPartnerAhead; p >= 0 && p < count) {
            const int row = of.rowIdAt(p);
            int partner = known(row);
            if (partner == kUnknown)
                partner = ready ? inOrder[p] : search.indexedRowFor(row);
            partners[p % partners.size()] = partner;
            if (partner != kSettled) {
                in.prefetchRow(partner);
                known.prefetchPartner(partner);
            }
        }
    };
    for (int position = -kRecordAhead; position < 0; ++position)
        lookAhead(position);
    for (int position = 0; position < count; ++position) {
        lookAhead(position);
        const int row = of.rowIdAt(position);
        int partner = partners[position % partners.size()];
        if (partner == kSettled)
            continue;
        if (partner < 0)
            partner = ready ? search.pendingRowFor(row) : search.firstRowFor(row);
        visit(row, partner);
    }
}

// What the first walk learnt of each branch row, by row id, for the second: the first server
// row with a key that found it, and how many server rows found it. A row found by one server
// row only, with a key that is not null, is settled: the second walk would find that same row
// and compare the same values again.
struct KnownPartners {
    std::vector<int> partnerOf;
    std::vector<quint8> found; // 0, 1, or 2 for more
    // Where the first walk notes what it learns (its own partners are not known beforehand).
    KnownPartners* notes = nullptr;

    int operator()(int row) const {
        if (std::size_t(row) >= partnerOf.size() || partnerOf[row] < 0)
            return kUnknown;
        return found[row] == 1 ? kSettled : partnerOf[row];
    }
    void note(int row, int partner, bool nullKey) {
        if (std::size_t(row) >= partnerOf.size()) {
            partnerOf.resize(std::size_t(row) + 1, -1);
            found.resize(std::size_t(row) + 1, 0);
        }
        if (partnerOf[row] < 0 && !nullKey)
            partnerOf[row] = partner;
        found[row] = quint8(std::min(found[row] + 1, 2));
    }
    void prefetch(int row) const {
        if (std::size_t(row) < partnerOf.size()) {
            __builtin_prefetch(&partnerOf[row]);
            __builtin_prefetch(&found[row]);
        }
    }
    void prefetchPartner(int partner) const {
        if (notes)
            notes->prefetch(partner);
    }
};

bool keyIsNull(const MemTable& t, int row, int concepto, int folio) {
    return t.isNullAt(row, concepto) || t.isNullAt(row, folio);
}

} // namespace

void CompareDocuments(Workspace& ws, const InventoryPage& page) {
    ws.difSrv = 0;
    ws.difLoc = 0;
    MemTable& local = *ws.mLocal;
    MemTable& srv = *ws.mSrv;
    Comparison cmp{local, srv, ScaleFactor(page.decimales())};
    local.first();

    // The first server row that found each branch row: where keys match only when identical
    // and both sides cut them alike, it is the very row the branch row's own search would find,
    // which the second walk then need not search for. Server rows with a null key are left out:
    // a null reads as empty when searched for, but is no empty text when searched among.
    KnownPartners fromServer;
    const bool mirror =
        ws.conServ && local.keysEqualOnlyWhenIdentical() && srv.keysEqualOnlyWhenIdentical() &&
        local.fields()[field(Cmp::Concepto)].width == srv.fields()[field(Srv::Concepto)].width &&
        local.fields()[field(Cmp::Folio)].width == srv.fields()[field(Srv::Folio)].width;
    if (mirror) {
        fromServer.partnerOf.assign(std::size_t(local.rowCountAll()), -1);
        fromServer.found.assign(std::size_t(local.rowCountAll()), 0);
    }
    auto noteFirst = [&](int l, int s) {
        if (mirror)
            fromServer.note(l, s, keyIsNull(srv, s, field(Srv::Concepto), field(Srv::Folio)));
    };

    if (ws.conServ) {
        srv.first();
        walkWithPartners(local, srv, KnownPartners{{}, {}, &fromServer}, [&](int s, int l) {
            if (l >= 0) {
                const int m = cmp.motiveOf(l, s);
                local.editRow(l);
                cmp.writeServerValues(s);
                local.setInt(field(Cmp::FF), m);
                local.post();
                if (m > Motive::None)
                    ++ws.difSrv;
            } else {
                local.append();
                cmp.copy(Cmp::Nat, s, Srv::Nat);
                cmp.copy(Cmp::Concepto, s, Srv::Concepto);
                cmp.copy(Cmp::Folio, s, Srv::Folio);
                cmp.copy(Cmp::FechaSrv, s, Srv::Fecha);
                cmp.writeServerValues(s);
                local.setInt(field(Cmp::FF), Motive::Missing);
                local.setBool(field(Cmp::SelSrv), true);
                local.post();
                l = local.rowCountAll() - 1;
                ++ws.difSrv;
            }
            noteFirst(l, s);
        });
    }

    // The rows the first walk appended take their places in the order here.
    local.first();
    auto fromBranch = [&](int l, int s) {
        if (s >= 0) {
            if (local.intAt(l, field(Cmp::FF)) != Motive::None)
                return;
            const int m = cmp.motiveOf(l, s);
            if (m > Motive::None) {
                local.editRow(l);
                cmp.writeServerValues(s);
                cmp.copy(Cmp::FechaSrv, s, Srv::Fecha);
                local.setInt(field(Cmp::FF), m);
                local.post();
                ++ws.difLoc;
            }
        } else {
            local.editRow(l);
            local.setBool(field(Cmp::Sel), true);
            local.setInt(field(Cmp::FF), Motive::Missing);
            local.post();
            ++ws.difLoc;
        }
    };
    if (ws.conServ) {
        walkWithPartners(srv, local, fromServer, fromBranch);
    } else {
        const int count = local.recordCount();
        for (int position = 0; position < count; ++position)
            fromBranch(local.rowIdAt(position), -1);
    }
}

QString SearchSummary(int difLoc, int difSrv, int branchCount, int serverCount) {
    const QChar cr(u'\r');
    return QStringLiteral("Hay ") + QString::number(difLoc) +
           QStringLiteral(" documentos diferentes en la sucursal") + cr + QStringLiteral("Hay ") +
           QString::number(difSrv) + QStringLiteral(" documentos diferentes en el servidor") + cr +
           cr + QStringLiteral("Total de docs en la sucursal: ") + QString::number(branchCount) +
           cr + QStringLiteral("Total de docs en el servidor: ") + QString::number(serverCount);
}

void bBuscarClick(Workspace& ws, InventoryPage& page) {
    page.setBuscarEnabled(false);
    // The button comes back on every way out.
    struct Reenable {
        InventoryPage& page;
        ~Reenable() { page.setBuscarEnabled(true); }
    } reenable{page};

    page.setRepLocalEnabled(false);
    ws.totSrv = 0;
    if (!FetchServerDocuments(ws, page))
        return;

    ws.difLoc = 0;
    ws.difSrv = 0;
    ws.ui.setWaitCursor(true);
    MemTable& local = *ws.mLocal;
    local.disableControls();
    int n = 0;
    auto finish = [&] {
        ws.ui.setWaitCursor(false);
        local.enableControls();
        page.setRepLocalEnabled(true);
        ShowMessageBox(ws.ui, SearchSummary(ws.difLoc, ws.difSrv, n, ws.totSrv),
                       QStringLiteral("Aviso del sistema"), MessageFlags::IconInformation);
    };
    try {
        n = LoadBranchDocuments(ws, page);
        CompareDocuments(ws, page);
        ws.Status.setText(0, ws.Status.text(0) + QString::number(ws.totSrv) +
                                 QStringLiteral(" en el server"));
        if (local.isOpen()) {
            local.setFiltered(true);
            local.refresh();
            local.first();
        }
    } catch (...) {
        // The counts reached are reported first; the failure's own box follows.
        finish();
        throw;
    }
    finish();
}
