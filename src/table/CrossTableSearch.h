#pragma once

#include "table/KeyMap.h"

#include <QtGlobal>
#include <memory>
#include <vector>

class MemTable;
class RankIndex;

// Finds rows of one table by the key of another table's rows: the first row in index order
// whose key equals the other row's, as findKey with that row's key texts would, the filter
// aside and the cursor left where it is. The other table holds fields of the same names.
// Texts are matched in their stored form, never made into strings, and searches asked in key
// order cost a few steps each.
class CrossTableSearch {
public:
    CrossTableSearch(MemTable& in, const MemTable& of);
    ~CrossTableSearch();
    CrossTableSearch(const CrossTableSearch&) = delete;
    CrossTableSearch& operator=(const CrossTableSearch&) = delete;
    int firstRowFor(int ofRowId); // -1 when there is none
    // The same among the rows present when the order was last made, leaving out those
    // appended since: a result that rows appended later cannot change.
    int indexedRowFor(int ofRowId);
    // Among the rows appended since the order was made only.
    int pendingRowFor(int ofRowId);
    // indexedRowFor for every row of the other table, by position in its order, in one
    // pass along both orders; empty where keys can match other than by identical texts,
    // or the other table's order is filtered, stale or lacks rows appended since.
    std::vector<int> indexedRowsInOrder();
    // Asks the memory for the slots of an of-row's texts, some rows ahead of the search,
    // once its record is at hand (MemTable::prefetchRow), so that the waits overlap.
    void prefetchLookup(int ofRowId);

private:
    struct Field;
    struct Translation;
    RankIndex& ready();
    int find(int ofRowId, bool inOrder, bool appended);
    bool lookUp(int ofRowId, quint32* ranks, InlineKey* parts, bool& held, bool wantRanks);
    const Translation* translation();
    InlineKey inlinePart(const char* rec, const Field& f) const;
    MemTable& mIn;
    const MemTable& mOf;
    std::vector<Field> mFields;
    quint64 mBuilds = 0;
    std::unique_ptr<Translation> mTranslation;
};
