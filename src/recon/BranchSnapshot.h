#pragma once

class InventoryPage;
class Workspace;

// The branch's documents of the page's date range into mLocal, ordered by concept and folio;
// returns how many were loaded and writes the count into the first status panel.
int LoadBranchDocuments(Workspace& ws, const InventoryPage& page);
