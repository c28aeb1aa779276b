#pragma once

#include "table/FieldDef.h"

#include <cstddef>
#include <iterator>

// Fields of the Comparison row, in declaration order: the branch load fills them by position.
enum class Cmp : int {
    id,
    Nat,
    Concepto,
    Folio,
    Fecha,
    Estatus,
    almacen,
    Partidas,
    Costo,
    Sel,
    FF,
    FechaSrv,
    EstatusSrv,
    AlmacenSrv,
    PartidasSrv,
    CostoSrv,
    SelSrv,
    IDSrv,
};

// The grid's columns, band by band: the first rows of kComparisonFields.
enum class Column : int {
    Nat,
    Concepto,
    Folio,
    FF,
    Sel,
    Fecha,
    Estatus,
    almacen,
    Partidas,
    Costo,
    SelSrv,
    FechaSrv,
    EstatusSrv,
    AlmacenSrv,
    PartidasSrv,
    CostoSrv,
    Count
};

// What a report column holds, which decides how each format writes it.
enum class CellKind {
    RowNumber, // the row's place in the view, from 1
    Text,
    Motive, // the motive's text
    Tick,
    Date,
    Count, // a whole number
    Amount,
};

// A colour as 0xRRGGBB, shared by the grid and the workbook.
using Rgb = unsigned;
constexpr Rgb kNoColour = 0xFFFFFFFFu;

// A band of the grid and the reports. A differing value shows pale in its band's hue with dark
// text of the same hue, in bold.
struct ComparisonBand {
    const char16_t* caption;
    int gridWidth; // pixels, shared by the band's columns
    Rgb header;    // behind the caption; kNoColour for the header's own
    Rgb differing; // behind a differing value
    Rgb differingText;
};

inline constexpr ComparisonBand kComparisonBands[] = {
    {u"Documento", 294, kNoColour, kNoColour, kNoColour},
    {u"Sucursal", 450, 0x0000FF, 0xDCDCFF, 0x0000C8},
    {u"Servidor", 450, 0x008000, 0xD6F0D6, 0x006400},
};
constexpr Rgb kBandCaptionText = 0xFFFFFF; // on a coloured band header
constexpr Rgb kEmptySide = 0xE4E4E4;       // the cells of the side that lacks the document

// One field of the Comparison row: how the table keeps it and, when shown, how the grid and the
// reports show it.
struct ComparisonField {
    Cmp field;
    const char16_t* name;
    FieldType type;
    int size;                // text fields keep at most this many characters
    bool zeroByDefault;      // a new row starts unticked, or with motive 0
    int band;                // -1: not shown
    const char16_t* caption; // the grid's and the reports' column heading
    const char16_t* csvName; // the CSV heading, unique across the bands
    CellKind kind;
    int gridWidth;     // pixels, as the grid is designed
    double sheetWidth; // characters, about the grid's pixels at its font
};

// Shown fields first, in the grid's order (Column), then the hidden ones.
inline constexpr ComparisonField kComparisonFields[] = {
    {Cmp::Nat, u"Nat", FieldType::Text, 1, false, 0, u"Nat", u"Nat", CellKind::Text, 25, 10},
    {Cmp::Concepto, u"Concepto", FieldType::Text, 50, false, 0, u"Concepto", u"Concepto",
     CellKind::Text, 150, 28},
    {Cmp::Folio, u"Folio", FieldType::Text, 9, false, 0, u"Folio", u"Folio", CellKind::Text, 80,
     10},
    {Cmp::FF, u"FF", FieldType::Integer, 0, true, 0, u"Motivo", u"Motivo", CellKind::Motive, 100,
     10},
    {Cmp::Sel, u"Sel", FieldType::Boolean, 0, true, 1, u"Sel", u"Sel", CellKind::Tick, 20, 5},
    {Cmp::Fecha, u"Fecha", FieldType::Date, 0, false, 1, u"Fecha", u"Fecha", CellKind::Date, 70,
     11},
    // No width is given for this column: 65 makes its band 450 wide.
    {Cmp::Estatus, u"Estatus", FieldType::Text, 1, false, 1, u"Cancelado", u"Cancelado",
     CellKind::Text, 65, 10},
    {Cmp::almacen, u"almacen", FieldType::Text, 50, false, 1, u"Almacén", u"Almacén",
     CellKind::Text, 200, 28},
    {Cmp::Partidas, u"Partidas", FieldType::Integer, 0, false, 1, u"Ptds", u"Ptds", CellKind::Count,
     25, 6},
    {Cmp::Costo, u"Costo", FieldType::Currency, 0, false, 1, u"Importe", u"Importe",
     CellKind::Amount, 70, 14},
    {Cmp::SelSrv, u"SelSrv", FieldType::Boolean, 0, true, 2, u"Sel", u"SelSrv", CellKind::Tick, 20,
     5},
    // Likewise: 112 makes the server band 450 wide.
    {Cmp::FechaSrv, u"FechaSrv", FieldType::Date, 0, false, 2, u"Fecha", u"FechaSrv",
     CellKind::Date, 112, 11},
    {Cmp::EstatusSrv, u"EstatusSrv", FieldType::Text, 1, false, 2, u"Cancelado", u"CanceladoSrv",
     CellKind::Text, 23, 10},
    {Cmp::AlmacenSrv, u"AlmacenSrv", FieldType::Text, 50, false, 2, u"Almacén", u"AlmacénSrv",
     CellKind::Text, 200, 28},
    {Cmp::PartidasSrv, u"PartidasSrv", FieldType::Integer, 0, false, 2, u"Ptds", u"PtdsSrv",
     CellKind::Count, 25, 6},
    {Cmp::CostoSrv, u"CostoSrv", FieldType::Currency, 0, false, 2, u"Importe", u"ImporteSrv",
     CellKind::Amount, 70, 14},
    {Cmp::id, u"id", FieldType::Integer, 0, false, -1, nullptr, nullptr, CellKind::Text, 0, 0},
    {Cmp::IDSrv, u"IDSrv", FieldType::Integer, 0, false, -1, nullptr, nullptr, CellKind::Text, 0,
     0},
};

constexpr int kComparisonFieldCount = int(std::size(kComparisonFields));

constexpr const ComparisonField& gridColumn(Column column) {
    return kComparisonFields[int(column)];
}

namespace ComparisonSchemaCheck {
// Every field once, the shown ones first and as many as the grid's columns.
constexpr bool wellFormed() {
    bool seen[std::size(kComparisonFields)] = {};
    for (int i = 0; i < kComparisonFieldCount; ++i) {
        const int f = int(kComparisonFields[i].field);
        if (f < 0 || f >= kComparisonFieldCount || seen[f])
            return false;
        seen[f] = true;
        if ((i < int(Column::Count)) != (kComparisonFields[i].band >= 0))
            return false;
    }
    return true;
}
static_assert(wellFormed(), "kComparisonFields must hold each Cmp once, the grid's columns first");
} // namespace ComparisonSchemaCheck
