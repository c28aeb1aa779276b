#include "report/ReportColumns.h"

#include "recon/ComparisonTables.h"

const std::array<ReportColumn, 17>& ReportColumns() {
    static const std::array<ReportColumn, 17> columns = {{
        {u"#", u"#", 0, -1, CellKind::RowNumber},
        {u"Nat", u"Nat", 0, field(Cmp::Nat), CellKind::Text},
        {u"Concepto", u"Concepto", 0, field(Cmp::Concepto), CellKind::Text},
        {u"Folio", u"Folio", 0, field(Cmp::Folio), CellKind::Text},
        {u"Motivo", u"Motivo", 0, field(Cmp::FF), CellKind::Motive},
        {u"Sel", u"Sel", 1, field(Cmp::Sel), CellKind::Tick},
        {u"Fecha", u"Fecha", 1, field(Cmp::Fecha), CellKind::Date},
        {u"Cancelado", u"Cancelado", 1, field(Cmp::Estatus), CellKind::Text},
        {u"Almacén", u"Almacén", 1, field(Cmp::almacen), CellKind::Text},
        {u"Ptds", u"Ptds", 1, field(Cmp::Partidas), CellKind::Count},
        {u"Importe", u"Importe", 1, field(Cmp::Costo), CellKind::Amount},
        {u"Sel", u"SelSrv", 2, field(Cmp::SelSrv), CellKind::Tick},
        {u"Fecha", u"FechaSrv", 2, field(Cmp::FechaSrv), CellKind::Date},
        {u"Cancelado", u"CanceladoSrv", 2, field(Cmp::EstatusSrv), CellKind::Text},
        {u"Almacén", u"AlmacénSrv", 2, field(Cmp::AlmacenSrv), CellKind::Text},
        {u"Ptds", u"PtdsSrv", 2, field(Cmp::PartidasSrv), CellKind::Count},
        {u"Importe", u"ImporteSrv", 2, field(Cmp::CostoSrv), CellKind::Amount},
    }};
    return columns;
}

const std::array<const char16_t*, 3>& ReportBands() {
    static const std::array<const char16_t*, 3> bands = {u"Documento", u"Sucursal", u"Servidor"};
    return bands;
}
