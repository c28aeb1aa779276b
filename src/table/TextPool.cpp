/*
 * Finds texts' ids by hash in linearly probed slots, rebuilt on growth.
 */
#include "table/TextPool.h"

#include <algorithm>

void TextPool::place(quint32 id) {
    std::size_t i = qHash(QStringView(mTexts[id])) & mMask;
    while (mTable[i] != 0)
        i = (i + 1) & mMask;
    // Id 0 is stored as 1: 0 marks a free slot.
    mTable[i] = id + 1;
}

void TextPool::grow() {
    mTable.assign(std::max<std::size_t>(64, mTable.size() * 2), 0);
    mMask = mTable.size() - 1;
    for (quint32 id = 0; id < mTexts.size(); ++id)
        place(id);
}
