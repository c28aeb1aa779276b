#pragma once

class Workspace;

// After a comparison, before the filter goes on: notes the duplicate keys, and the rows whose
// document the history says went in an earlier run. A history that cannot be read whole is
// told to the user in a box.
void NoteSearchedRows(Workspace& ws);
