#pragma once

#include <QString>

class MemTable;
struct RowNotes;

// The lines zelma-cli adds after a search's summary: the keys held more than once on a side,
// where documents were paired by position, and the shown rows sent in an earlier run. Each row
// by its number in the report, its concept and folio. Empty when there is nothing to tell.
QString SearchNotesText(const MemTable& comparison, const RowNotes& notes);

// After a replication run: which shown, ticked rows went, and which did not.
QString SendNotesText(const MemTable& comparison, const RowNotes& notes);
