#pragma once

// What a search counted, as its summary box and the reports tell it: the documents that differ,
// counted from each side, and the server's documents received.
struct SearchCounts {
    int branchDifferent = 0;
    int serverDifferent = 0;
    int serverTotal = 0;
};
