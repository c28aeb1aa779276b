#include "recon/BranchSnapshot.h"

#include "db/BranchQuery.h"
#include "recon/SearchTexts.h"
#include "recon/Workspace.h"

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
    ProgressMeter& meter = ws.progress;
    qint64 read = 0;
    for (; !query.eof(); query.next()) {
        ++read;
        if (meter.due())
            meter.report(ProgressStage::Reading, read);
        local.appendRecord({query.asInt(0), query.asText(1), query.asText(2), query.asText(3),
                            query.asDate(4), query.asText(5), query.asText(6), query.asInt(7),
                            Currency{query.asCurrency(8)}, true});
    }
    const int n = local.recordCount();
    ws.Status.setText(0, SearchStatusText(n));
    local.addIndex(kIndexName, kIndexFields);
    local.setIndexFieldNames(kIndexFields);
    return n;
}
