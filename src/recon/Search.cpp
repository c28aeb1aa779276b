#include "recon/Search.h"

#include "db/BranchQuery.h"
#include "link/Codecs.h"
#include "link/WireDate.h"
#include "platform/UserInterface.h"
#include "recon/Workspace.h"

namespace {

// Copies one value between the tables, a null staying null.
void copyValue(const MemTable& from, int fromField, MemTable& to, int toField) {
    if (from.isNull(fromField)) {
        to.setNull(toField);
        return;
    }
    switch (from.fields().at(fromField).type) {
    case FieldType::Integer:
        to.setInt(toField, from.asInt(fromField));
        break;
    case FieldType::Text:
        to.setString(toField, from.asText(fromField));
        break;
    case FieldType::Date:
        to.setQDate(toField, from.asDate(fromField));
        break;
    case FieldType::Currency:
        to.setCurrency(toField, from.asCurrency(fromField));
        break;
    case FieldType::Boolean:
        to.setBool(toField, from.asBool(fromField));
        break;
    }
}

// The motive of a document held on both sides: status first, then lines, then amount.
int motiveOf(const MemTable& local, const MemTable& srv, qint64 factor) {
    if (local.asText(field(Cmp::Estatus)) != srv.asText(field(Srv::Estatus)))
        return Motive::Status;
    if (local.asInt(field(Cmp::Partidas)) != srv.asInt(field(Srv::Partidas)))
        return Motive::Lines;
    if (AmountsDiffer(local.asCurrency(field(Cmp::Costo)), srv.asCurrency(field(Srv::Costo)),
                      factor))
        return Motive::Amount;
    return Motive::None;
}

void writeServerValues(const MemTable& srv, MemTable& local) {
    copyValue(srv, field(Srv::id), local, field(Cmp::IDSrv));
    copyValue(srv, field(Srv::Estatus), local, field(Cmp::EstatusSrv));
    copyValue(srv, field(Srv::Partidas), local, field(Cmp::PartidasSrv));
    copyValue(srv, field(Srv::Costo), local, field(Cmp::CostoSrv));
    copyValue(srv, field(Srv::almacen), local, field(Cmp::AlmacenSrv));
}

// Searches one table for the (Concepto, Folio) of the other's current row.
bool findSameKey(MemTable& in, const MemTable& of, int concepto, int folio) {
    return in.findKey(of.asText(concepto), of.asText(folio));
}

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

        MemTable& srv = *ws.mSrv;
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

void CompareDocuments(Workspace& ws, const InventoryPage& page) {
    ws.difSrv = 0;
    ws.difLoc = 0;
    const qint64 factor = ScaleFactor(page.decimales());
    MemTable& local = *ws.mLocal;
    MemTable& srv = *ws.mSrv;

    if (ws.conServ) {
        for (srv.first(); !srv.eof(); srv.next()) {
            if (findSameKey(local, srv, field(Srv::Concepto), field(Srv::Folio))) {
                const int m = motiveOf(local, srv, factor);
                local.edit();
                writeServerValues(srv, local);
                local.setInt(field(Cmp::FF), m);
                local.post();
                if (m > Motive::None)
                    ++ws.difSrv;
            } else {
                local.append();
                copyValue(srv, field(Srv::Nat), local, field(Cmp::Nat));
                copyValue(srv, field(Srv::Concepto), local, field(Cmp::Concepto));
                copyValue(srv, field(Srv::Folio), local, field(Cmp::Folio));
                copyValue(srv, field(Srv::Fecha), local, field(Cmp::FechaSrv));
                writeServerValues(srv, local);
                local.setInt(field(Cmp::FF), Motive::Missing);
                local.setBool(field(Cmp::SelSrv), true);
                local.post();
                ++ws.difSrv;
            }
        }
    }

    for (local.first(); !local.eof(); local.next()) {
        if (ws.conServ && findSameKey(srv, local, field(Cmp::Concepto), field(Cmp::Folio))) {
            if (local.asInt(field(Cmp::FF)) != Motive::None)
                continue;
            const int m = motiveOf(local, srv, factor);
            if (m > Motive::None) {
                local.edit();
                writeServerValues(srv, local);
                copyValue(srv, field(Srv::Fecha), local, field(Cmp::FechaSrv));
                local.setInt(field(Cmp::FF), m);
                local.post();
                ++ws.difLoc;
            }
        } else {
            local.edit();
            local.setBool(field(Cmp::Sel), true);
            local.setInt(field(Cmp::FF), Motive::Missing);
            local.post();
            ++ws.difLoc;
        }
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
