#pragma once

#include "recon/ComparisonSchema.h"
#include "table/MemTable.h"

#include <memory>

// Fields of the Server document row: the server's reply fills them by position.
enum class Srv : int {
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
    OtherEstatus,
    OtherPartidas,
    OtherCosto,
};

constexpr int field(Cmp f) {
    return int(f);
}
constexpr int field(Srv f) {
    return int(f);
}

// Motive codes of a Comparison row.
namespace Motive {
constexpr int None = 0;
constexpr int Amount = 1;
constexpr int Status = 2;
constexpr int Lines = 3;
constexpr int Missing = 4;
} // namespace Motive

inline const QString kIndexFields = QStringLiteral("Concepto;Folio");

std::unique_ptr<MemTable> MakeComparisonTable();
std::unique_ptr<MemTable> MakeServerTable();
