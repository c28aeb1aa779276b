/*
 * Copies the rows of the branch query into a comparison table. The query runs first; then the
 * table is reopened without filter or index, filled row by row while the meter reports progress,
 * and given its index after the commit.
 */
#include "recon/BranchSnapshot.h"

#include "db/BranchQuery.h"
#include "db/CompanyDatabase.h"
#include "platform/Cancellation.h"
#include "recon/ComparisonTables.h"
#include "recon/SearchTexts.h"
#include "seams/Error.h"
#include "seams/Progress.h"

int LoadBranchDocuments(CompanyDatabase& db, MemTable& into, QDate desde, QDate hasta,
                        ProgressMeter& meter, Cancellation* cancel) {
    Database& database = db.fbDatabase;
    Transaction transaction(database);
    transaction.setParameters(db.fbViewTrans.parameters());
    ::Query query(transaction);
    const CancelOnStop stop(database, cancel);
    // A cancel asked for before this point ends the load before its transaction starts.
    if (cancel && cancel->requested())
        throw ZelmaError(CancelledSearchText());

    transaction.start();
    query.setSql(BranchQuery());
    query.setParamDate(0, desde);
    query.setParamDate(1, hasta);
    query.execute();

    into.close();
    into.setFiltered(false);
    into.setIndexFieldNames(QString());
    into.open();
    qint64 read = 0;
    for (; !query.eof(); query.next()) {
        ++read;
        if (meter.due())
            meter.report(ProgressStage::Reading, read);
        // The values go in by position, in Cmp's order from id to Sel; the closing true ticks Sel.
        into.appendRecord({query.asInt(0), query.asText(1), query.asText(2), query.asText(3),
                           query.asDate(4), query.asText(5), query.asText(6), query.asInt(7),
                           Currency{query.asCurrency(8)}, true});
    }
    const int n = into.recordCount();
    query.close();
    transaction.commit();
    into.setIndexFieldNames(kIndexFields);
    return n;
}
