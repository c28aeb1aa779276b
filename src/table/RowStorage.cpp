#include "table/RowStorage.h"

#include <atomic>

namespace {
// Texts up to this width are stored in the record itself; wider ones are shared.
constexpr int kInlineTextWidth = 15;

quint64 NextSerial() {
    static std::atomic<quint64> counter{0};
    return ++counter;
}
} // namespace

RecordLayout::RecordLayout(const std::vector<FieldDef>& fields) {
    nullBytes = int((fields.size() + 7) / 8);
    int at = nullBytes;
    for (const FieldDef& f : fields) {
        offset.push_back(at);
        width.push_back(f.type == FieldType::Text ? f.width : 0);
        bool inlined = false;
        switch (f.type) {
        case FieldType::Integer:
        case FieldType::Date:
            at += 4;
            break;
        case FieldType::Currency:
            at += 8;
            break;
        case FieldType::Boolean:
            at += 1;
            break;
        case FieldType::Text:
            inlined = f.width > 0 && f.width <= kInlineTextWidth;
            at += inlined ? 1 + f.width : 4;
            break;
        }
        inlineText.push_back(inlined);
        pool.push_back(f.type == FieldType::Text && !inlined ? poolCount++ : -1);
    }
    recordSize = at;
}

int RecordLayout::valueSize(int field) const {
    const std::size_t next = std::size_t(field) + 1;
    return (next < offset.size() ? offset[next] : recordSize) - offset[field];
}

RowStorage::RowStorage(const RecordLayout& layout)
    : mLayout(layout), mRecordSize(layout.recordSize), mPools(std::size_t(layout.poolCount)),
      mSerial(NextSerial()) {}

// A new chunk starts with every place holding the blank record: filled in one sweep, it costs
// far less than readying each row's place as it comes.
void RowStorage::addChunk(const std::vector<char>& blank) {
    const int size = mRecordSize;
    const std::size_t bytes = std::size_t(kRowsPerChunk) * size;
    mChunks.push_back(AllocatePageBlock(bytes));
    for (char* place = mChunks.back().get(); place < mChunks.back().get() + bytes; place += size)
        std::memcpy(place, blank.data(), size);
}
