#pragma once

#include <QString>

class MemTable;

// Whether a row answers what the user looks for: its folio is the text, or its concept holds
// it; letter case and surrounding blanks aside.
bool RowMatches(const MemTable& comparison, int rowId, const QString& text);

// The view position of the next shown row after `from` that matches, going on from the first
// row after the last; `from` itself is tried last. -1 when no shown row matches or the text is
// blank. A `from` outside the view starts at the first row.
int FindShownRow(const MemTable& comparison, const QString& text, int from);
