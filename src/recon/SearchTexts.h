#pragma once

#include "recon/SearchCounts.h"

#include <QString>
#include <optional>

// The first status panel's counts: "120 docs suc - " once the branch is loaded, and with the
// server's count after the comparison, "120 docs suc - 118 en el server".
QString SearchStatusText(int branchCount, std::optional<int> serverCount = std::nullopt);

// What a cancelled search says: the status panel's text, and the error that stops its load.
QString CancelledSearchText();

// The summary box: both difference counts and both totals, five lines joined by CR.
QString SearchSummary(const SearchCounts& counts, int branchCount);
