#include "recon/DocumentComparison.h"

#include "recon/SearchTables.h"
#include "seams/Progress.h"
#include "table/PartnerWalk.h"

#include <algorithm>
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

bool keyIsNull(const MemTable& t, int row, int concepto, int folio) {
    return t.isNullAt(row, concepto) || t.isNullAt(row, folio);
}

} // namespace

void CompareDocuments(SearchTables& tables, int decimals, ProgressMeter& meter,
                      SearchCounts& counts) {
    counts.branchDifferent = 0;
    counts.serverDifferent = 0;
    MemTable& local = *tables.comparison;
    MemTable& srv = *tables.server;
    const bool serverReceived = tables.serverReceived;
    Comparison cmp{local, srv, ScaleFactor(decimals)};
    local.first();

    // The first server row that found each branch row: where keys match only when identical
    // and both sides cut them alike, it is the very row the branch row's own search would find,
    // which the second walk then need not search for. Server rows with a null key are left out:
    // a null reads as empty when searched for, but is no empty text when searched among.
    KnownPartners fromServer;
    const bool mirror =
        serverReceived && local.keysEqualOnlyWhenIdentical() && srv.keysEqualOnlyWhenIdentical() &&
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
    const qint64 serverRows = serverReceived ? srv.recordCount() : 0;
    const qint64 branchRows = local.recordCount();
    const qint64 total = std::max<qint64>(serverRows + branchRows, 1);
    auto serverTick = [&](int position) {
        if (meter.due())
            meter.report(ProgressStage::Comparing, position, total);
    };

    if (serverReceived) {
        srv.first();
        auto visitServerRow = [&](int s, int l) {
            if (l >= 0) {
                const int m = cmp.motiveOf(l, s);
                local.editRow(l);
                cmp.writeServerValues(s);
                local.setInt(field(Cmp::FF), m);
                local.post();
                if (m > Motive::None)
                    ++counts.serverDifferent;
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
                ++counts.serverDifferent;
            }
            noteFirst(l, s);
        };
        WalkWithPartners(local, srv, KnownPartners{{}, {}, &fromServer}, visitServerRow,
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
                ++counts.branchDifferent;
            }
        } else {
            local.editRow(l);
            local.setBool(field(Cmp::Sel), true);
            local.setInt(field(Cmp::FF), Motive::Missing);
            local.post();
            ++counts.branchDifferent;
        }
    };
    const qint64 branchRowsNow = std::max(local.recordCount(), 1);
    auto branchTick = [&](int position) {
        if (meter.due())
            meter.report(ProgressStage::Comparing,
                         serverRows + position * branchRows / branchRowsNow, total);
    };
    if (serverReceived) {
        WalkWithPartners(srv, local, fromServer, fromBranch, branchTick);
    } else {
        const int count = local.recordCount();
        for (int position = 0; position < count; ++position) {
            branchTick(position);
            fromBranch(local.rowIdAt(position), -1);
        }
    }
}
