#pragma once

#include "recon/ComparisonTables.h"
#include "recon/RowNotes.h"

#include <memory>

// The tables one search fills: the comparison table (the grid's rows once put in place), the
// server's documents of the request, whether those came in whole, and the notes on the
// comparison's rows. A search fills a set of its own; the window's set is replaced in one step.
struct SearchTables {
    std::unique_ptr<MemTable> comparison = MakeComparisonTable();
    std::unique_ptr<MemTable> server = MakeServerTable();
    bool serverReceived = false;
    RowNotes notes;
};
