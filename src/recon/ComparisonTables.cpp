/*
 * Builds the two in-memory tables that CompareDocuments matches: mLocal from the shared schema
 * list, mSrv from the list written out here. Columns are later addressed by number through
 * field(), so each column's place must equal its Cmp or Srv enum value. A column without a default
 * starts null in a new row.
 */
#include "recon/ComparisonTables.h"

namespace {

FieldDef text(const char16_t* name, int width) {
    return {QString::fromUtf16(name), FieldType::Text, width, {}, {}};
}
FieldDef typed(const char16_t* name, FieldType type) {
    return {QString::fromUtf16(name), type, 0, {}, {}};
}
FieldDef flag(const char16_t* name, bool byDefault) {
    return {QString::fromUtf16(name), FieldType::Boolean, 0, byDefault, {}};
}
FieldDef counter(const char16_t* name, int byDefault) {
    return {QString::fromUtf16(name), FieldType::Integer, 0, {}, byDefault};
}

} // namespace

std::unique_ptr<MemTable> MakeComparisonTable() {
    std::vector<FieldDef> fields(kComparisonFieldCount);
    for (const ComparisonField& f : kComparisonFields) {
        // The enum value picks the slot, so the order of kComparisonFields does not matter.
        FieldDef& def = fields[std::size_t(field(f.field))];
        def = {QString::fromUtf16(f.name), f.type, f.size, {}, {}};
        if (f.zeroByDefault && f.type == FieldType::Boolean)
            def.boolDefault = false;
        else if (f.zeroByDefault)
            def.intDefault = 0;
    }
    auto table = std::make_unique<MemTable>(QStringLiteral("mLocal"), std::move(fields));
    table->setDisplayFormat(field(Cmp::Costo), QStringLiteral("#,##0.000"));
    return table;
}

std::unique_ptr<MemTable> MakeServerTable() {
    // Columns go by position: moving one here needs the same move in Srv. CompareDocuments reuses
    // the first walk's matches only if the Concepto and Folio widths equal those of mLocal.
    auto table = std::make_unique<MemTable>(
        QStringLiteral("mSrv"),
        std::vector<FieldDef>{
            typed(u"id", FieldType::Integer), text(u"Nat", 1), text(u"Concepto", 50),
            text(u"Folio", 9), typed(u"Fecha", FieldType::Date), text(u"Estatus", 1),
            text(u"almacen", 50), typed(u"Partidas", FieldType::Integer),
            typed(u"Costo", FieldType::Currency), flag(u"Sel", true), counter(u"FF", 0),
            text(u"OtherEstatus", 1), typed(u"OtherPartidas", FieldType::Integer),
            typed(u"OtherCosto", FieldType::Currency)});
    table->setDisplayFormat(field(Srv::Costo), QStringLiteral("#,##0.00"));
    return table;
}
