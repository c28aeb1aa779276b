#pragma once

class InventoryPage;
class Workspace;

// The search: the server's snapshot, the branch's, the comparison, the filtered view and the
// summary box. Its counts are left in the workspace (totSrv, difSrv, difLoc) for the window,
// the command line and the reports.
void bBuscarClick(Workspace& ws, InventoryPage& page);
