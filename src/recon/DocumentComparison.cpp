#include "recon/DocumentComparison.h"

#include "platform/Memory.h"
#include "recon/Workspace.h"

#include <algorithm>
#include <array>
#include <utility>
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
    // count × factor ÷ 10000, cut toward zero, compared without forming the product, so that
    // no count overflows: with count = q × 10000 + r (r of the count's sign, |r| < 10000) it is
    // q × factor + (r × factor ÷ 10000 cut), whose second part is smaller than factor and of
    // the first's sign, so the pair (q, cut part) tells the value apart.
    auto scaled = [factor](qint64 units) {
        return std::pair(units / 10000, units % 10000 * factor / 10000);
    };
    return scaled(branch.units) != scaled(server.units);
}

namespace {

constexpr int kUnknown = -2;
constexpr int kSettled = -3; // nothing is left to do for the row

// Walks the rows of one table in its order and hands each to visit with the first row of the
// other table that has its key (-1: none); known gives it where the caller knows it already
// (kUnknown: it does not; kSettled: the row needs no visit), and can be asked to fetch that
// early; tick hears each position before its visit. The memory of the rows some steps ahead is
// asked for early, their records, then their key slots, then their partners' records, so that the
// waits of a large walk overlap instead of adding up. A partner among the rows the searched table
// held when the walk began cannot change on the way; one among rows appended on the way is looked
// for when its turn comes.
template <typename Known, typename Visit, typename Tick>
void walkWithPartners(MemTable& in, const MemTable& of, Known known, Visit visit, Tick tick) {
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
        tick(position);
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
            PrefetchRead(&partnerOf[row]);
            PrefetchRead(&found[row]);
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

void CompareDocuments(Workspace& ws, const InventoryPage& page, ComparisonCounts& counts) {
    counts = {};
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

    // Progress over both walks: the first covers the server's rows, the second the branch's,
    // scaled to the count the branch had before the first walk appended to it.
    ProgressMeter& meter = ws.progress;
    const qint64 serverRows = ws.conServ ? srv.recordCount() : 0;
    const qint64 branchRows = local.recordCount();
    const qint64 total = std::max<qint64>(serverRows + branchRows, 1);
    auto serverTick = [&](int position) {
        if (meter.due())
            meter.report(ProgressStage::Comparing, position, total);
    };

    if (ws.conServ) {
        srv.first();
        auto visitServerRow = [&](int s, int l) {
            if (l >= 0) {
                const int m = cmp.motiveOf(l, s);
                local.editRow(l);
                cmp.writeServerValues(s);
                local.setInt(field(Cmp::FF), m);
                local.post();
                if (m > Motive::None)
                    ++counts.difSrv;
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
                ++counts.difSrv;
            }
            noteFirst(l, s);
        };
        walkWithPartners(local, srv, KnownPartners{{}, {}, &fromServer}, visitServerRow,
                         serverTick);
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
                ++counts.difLoc;
            }
        } else {
            local.editRow(l);
            local.setBool(field(Cmp::Sel), true);
            local.setInt(field(Cmp::FF), Motive::Missing);
            local.post();
            ++counts.difLoc;
        }
    };
    const qint64 branchRowsNow = std::max(local.recordCount(), 1);
    auto branchTick = [&](int position) {
        if (meter.due())
            meter.report(ProgressStage::Comparing,
                         serverRows + position * branchRows / branchRowsNow, total);
    };
    if (ws.conServ) {
        walkWithPartners(srv, local, fromServer, fromBranch, branchTick);
    } else {
        const int count = local.recordCount();
        for (int position = 0; position < count; ++position) {
            branchTick(position);
            fromBranch(local.rowIdAt(position), -1);
        }
    }
}
