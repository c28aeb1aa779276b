#pragma once

class Workspace;
struct SearchTables;

// After a comparison, before the filter goes on: notes the duplicate keys of the search's
// tables, and the rows whose document the workspace's history says went in an earlier run. A
// history that cannot be read whole is told to the user in a box.
void NoteSearchedRows(SearchTables& tables, const Workspace& ws);
