#include "table/CrossTableSearch.h"

#include "seams/Error.h"
#include "table/CollationKeys.h"
#include "table/MemTable.h"
#include "table/RankIndex.h"

#include <QVarLengthArray>
#include <algorithm>
#include <optional>

// How a key field of the other table reaches this one's index.
struct CrossTableSearch::Field {
    enum class Way { InlineBytes, SharedIds, Text };
    int inField = -1;
    int ofField = -1;
    int ofOffset = 0; // of the other table's value in its records
    Way way = Way::Text;
    // Per shared text id of the other table: what this index knows of that text, once asked.
    std::vector<std::optional<KeyLookup>> known;
};

CrossTableSearch::CrossTableSearch(MemTable& in, const MemTable& of) : mIn(in), mOf(of) {
    const MemTable::Engine inEngine = in.engine();
    if (!inEngine.index)
        throw ZelmaError(QStringLiteral("No hay un índice activo"));
    for (const RankIndex::FieldRanks& fr : inEngine.index->fields()) {
        Field f;
        f.inField = fr.field;
        f.ofField = of.fieldIndex(in.fields()[fr.field].name);
        if (f.ofField < 0 || of.fields()[f.ofField].type != FieldType::Text)
            throw ZelmaError(
                QStringLiteral("No se encontró el campo '%1'").arg(in.fields()[fr.field].name));
        const bool inInline = inEngine.layout.inlineText[f.inField];
        const RecordLayout& ofLayout = of.engine().layout;
        const bool ofInline = ofLayout.inlineText[f.ofField];
        f.ofOffset = ofLayout.offset[f.ofField];
        f.way = inInline && ofInline     ? Field::Way::InlineBytes
                : !inInline && !ofInline ? Field::Way::SharedIds
                                         : Field::Way::Text;
        mFields.push_back(std::move(f));
    }
    mBuilds = inEngine.index->builds();
}

CrossTableSearch::~CrossTableSearch() = default;

// Where keys match only when identical on both sides and both orders are made, the ranks of
// the other table turn into this table's by arrays, not by looking texts up: the two lists of
// distinct texts, each in collation order, are walked side by side once and every text both
// hold is paired.
struct CrossTableSearch::Translation {
    std::size_t k = 0;
    std::vector<std::vector<quint32>> toIn; // per field: of's rank -> this table's (0: none)
    quint64 inBuilds = 0;
    quint64 ofBuilds = 0;
};

const CrossTableSearch::Translation* CrossTableSearch::translation() {
    const MemTable::Engine in = mIn.engine();
    const MemTable::Engine of = mOf.engine();
    const RankIndex* inIx = in.index;
    const RankIndex* ofIx = of.index;
    if (mTranslation && inIx && ofIx && mTranslation->inBuilds == inIx->builds() &&
        mTranslation->ofBuilds == ofIx->builds() && ofIx->pending().empty() && !ofIx->stale())
        return mTranslation.get();
    mTranslation.reset();
    const std::size_t k = mFields.size();
    // Only where a rank stands for one text on each side, the two sides hold texts alike, and
    // the other table's order covers all its rows.
    if (!inIx || !ofIx || inIx->stale() || ofIx->stale() || !ofIx->pending().empty() ||
        inIx->sharedRanks() || ofIx->sharedRanks() || ofIx->keyCount() != k)
        return nullptr;
    for (std::size_t fi = 0; fi < k; ++fi) {
        const Field& f = mFields[fi];
        if (ofIx->fields()[fi].field != f.ofField || f.way == Field::Way::Text ||
            mIn.fields()[f.inField].width != mOf.fields()[f.ofField].width)
            return nullptr;
    }
    auto t = std::make_unique<Translation>();
    t->k = k;
    t->inBuilds = inIx->builds();
    t->ofBuilds = ofIx->builds();
    for (std::size_t fi = 0; fi < k; ++fi) {
        const Field& f = mFields[fi];
        const bool inlined = f.way == Field::Way::InlineBytes;
        const RankedTexts ofTexts = ofIx->textsByRank(fi);
        const RankedTexts inTexts = inIx->textsByRank(fi);
        const TextPool* ofShared = inlined ? nullptr : &of.storage->pool(f.ofField);
        const TextPool* inShared = inlined ? nullptr : &in.storage->pool(f.inField);
        // Code-page bytes widen into a buffer of their own for the collator: no allocation.
        std::array<char16_t, 16> ofBuffer{};
        std::array<char16_t, 16> inBuffer{};
        auto view = [&](const RankedTexts& texts, const TextPool* pool, std::size_t r,
                        std::array<char16_t, 16>& buffer) -> QStringView {
            if (!inlined)
                return pool->text(texts.ids[r]);
            const InlineKey& key = texts.keys[r];
            const int length = static_cast<unsigned char>(key.bytes[0]);
            for (int c = 0; c < length; ++c)
                buffer[c] = AnsiToChar(static_cast<unsigned char>(key.bytes[1 + c])).unicode();
            return QStringView(buffer.data(), length);
        };
        auto same = [&](std::size_t i, std::size_t j) {
            if (inlined)
                return ofTexts.keys[i] == inTexts.keys[j];
            return ofShared->text(ofTexts.ids[i]) == inShared->text(inTexts.ids[j]);
        };
        std::vector<quint32> toIn(ofTexts.size(), 0);
        std::size_t i = 1;
        std::size_t j = 1;
        while (i < ofTexts.size() && j < inTexts.size()) {
            if (same(i, j)) {
                toIn[i++] = quint32(j++);
                continue;
            }
            const int c = in.collation.compare(view(ofTexts, ofShared, i, ofBuffer),
                                               view(inTexts, inShared, j, inBuffer));
            if (c <= 0)
                ++i;
            if (c >= 0)
                ++j;
        }
        // A null reads as the empty text.
        toIn[0] = inIx->lookupText(fi, QStringView(), *in.storage).rank;
        t->toIn.push_back(std::move(toIn));
    }
    mTranslation = std::move(t);
    return mTranslation.get();
}

std::vector<int> CrossTableSearch::indexedRowsInOrder() {
    const RankIndex& ix = ready();
    const MemTable::Engine of = mOf.openEngine();
    const Translation* t = translation();
    if (!t || of.filtered)
        return {};
    const std::vector<int>& inOrder = mIn.engine().order;
    const std::vector<quint32>& ofKeys = of.index->orderedKeys();
    const std::size_t k = t->k;
    std::vector<int> rows(of.order.size(), -1);
    QVarLengthArray<quint32, 4> ranks(static_cast<qsizetype>(k));
    // Both orders are the collation's, so each search starts right after the last.
    for (std::size_t p = 0; p < rows.size(); ++p) {
        bool ranked = true;
        for (std::size_t fi = 0; fi < k; ++fi) {
            ranks[fi] = t->toIn[fi][ofKeys[p * k + fi]];
            ranked = ranked && ranks[fi] != 0;
        }
        if (!ranked)
            continue;
        const int position = ix.findInOrder(ranks.data(), k, inOrder.size());
        if (position >= 0)
            rows[p] = inOrder[position];
    }
    return rows;
}

// The searched table as the search needs it: open, indexed, and the cached ranks of its order.
RankIndex& CrossTableSearch::ready() {
    RankIndex& ix = *mIn.searchableEngine(mFields.size()).index;
    if (mBuilds != ix.builds()) {
        // Ranks change with every order made.
        for (Field& f : mFields)
            f.known.clear();
        mBuilds = ix.builds();
    }
    return ix;
}

// The key of an of-row as the searched table knows it: per field its rank (0: none) and stored
// form; held is false when some text is one no row of this table can hold. True when every
// field has a rank.
bool CrossTableSearch::lookUp(int ofRowId, quint32* ranks, InlineKey* parts, bool& held,
                              bool wantRanks) {
    const RankIndex& ix = ready();
    const char* rec = mOf.storedRecord(ofRowId);
    const MemTable::Engine of = mOf.engine();
    const RowStorage& inStorage = *mIn.engine().storage;
    bool ranked = true;
    held = true;
    for (std::size_t fi = 0; fi < mFields.size(); ++fi) {
        Field& f = mFields[fi];
        const int width = mIn.fields()[f.inField].width;
        KeyLookup found;
        if (f.way == Field::Way::InlineBytes) {
            found.part = inlinePart(rec, f);
            found.held = true;
            if (wantRanks)
                found.rank = ix.fields()[fi].inlineRanks.find(found.part).value_or(0);
        } else if (f.way == Field::Way::SharedIds && !NullBit(rec, f.ofField)) {
            const TextPool& ofPool = of.storage->pool(f.ofField);
            const quint32 id = ReadAs<quint32>(rec + f.ofOffset);
            if (id >= f.known.size())
                f.known.resize(ofPool.size());
            if (f.known[id]) {
                found = *f.known[id];
            } else {
                const QStringView text = ofPool.text(id);
                found = ix.lookupText(fi, width > 0 ? text.left(width) : text, inStorage);
                // A text this table does not hold yet may come with a row appended later.
                if (found.held)
                    f.known[id] = found;
            }
        } else {
            const QString text = mOf.textAt(ofRowId, f.ofField);
            found = ix.lookupText(fi, width > 0 ? QStringView(text).left(width) : QStringView(text),
                                  inStorage);
        }
        ranks[fi] = found.rank;
        parts[fi] = found.part;
        ranked = ranked && found.rank != 0;
        held = held && found.held;
    }
    return ranked;
}

// An inline key text of the of-row as this table would store it: code-page bytes on both
// sides, cut to this side's width; null reads as empty.
InlineKey CrossTableSearch::inlinePart(const char* rec, const Field& f) const {
    InlineKey part;
    if (!NullBit(rec, f.ofField)) {
        const char* text = rec + f.ofOffset;
        const int length = std::min(static_cast<unsigned char>(text[0]),
                                    static_cast<unsigned char>(mIn.fields()[f.inField].width));
        part.bytes[0] = char(length);
        std::memcpy(part.bytes.data() + 1, text + 1, length);
    }
    return part;
}

// One look at an of-row's key: among the rows the order holds, and among those appended since.
int CrossTableSearch::find(int ofRowId, bool inOrder, bool appended) {
    RankIndex& ix = ready();
    if (!inOrder && ix.pending().empty())
        return -1;
    QVarLengthArray<quint32, 4> ranks(static_cast<qsizetype>(mFields.size()));
    QVarLengthArray<InlineKey, 4> parts(static_cast<qsizetype>(mFields.size()));
    bool held = false;
    if (lookUp(ofRowId, ranks.data(), parts.data(), held, inOrder) && inOrder) {
        const std::vector<int>& order = mIn.engine().order;
        const int position = ix.findInOrder(ranks.data(), mFields.size(), order.size());
        if (position >= 0)
            return order[position];
    }
    // Rows appended since the order was made are found by their texts as stored.
    if (appended && held && !ix.pending().empty())
        return ix.pendingRowFor(parts.data(), mFields.size(), *mIn.engine().storage);
    return -1;
}

int CrossTableSearch::indexedRowFor(int ofRowId) {
    return find(ofRowId, true, false);
}

int CrossTableSearch::firstRowFor(int ofRowId) {
    return find(ofRowId, true, true);
}

int CrossTableSearch::pendingRowFor(int ofRowId) {
    return find(ofRowId, false, true);
}

void CrossTableSearch::prefetchLookup(int ofRowId) {
    const RankIndex& ix = ready();
    if (ofRowId < 0 || ofRowId >= mOf.rowCountAll())
        return;
    const char* rec = mOf.storedRecord(ofRowId);
    for (std::size_t fi = 0; fi < mFields.size(); ++fi)
        if (mFields[fi].way == Field::Way::InlineBytes)
            ix.fields()[fi].inlineRanks.prefetch(inlinePart(rec, mFields[fi]));
}
