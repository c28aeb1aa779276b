/*
 * Gathers search details from the workspace into a ReportSummary; the positional initialisers must
 * follow its field order.
 */
#include "report/ReportSummary.h"

#include "recon/Workspace.h"

ReportSummary SummaryOf(const Workspace& ws) {
    return {ws.lastSearch().desde,
            ws.lastSearch().hasta,
            ws.sucursal(),
            ws.settings().fServidor + u':' + ws.settings().fPuerto,
            ws.lastSearch().at,
            ws.counts(),
            ws.lastSearch().branchCount};
}
