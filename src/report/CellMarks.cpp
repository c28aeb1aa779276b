#include "report/CellMarks.h"

#include "recon/ComparisonTables.h"

#include <initializer_list>

ColumnMarks MarkedColumns(const MemTable& mLocal, int rowId, int decimals) {
    Q_UNUSED(decimals);
    ColumnMarks marks{};
    const auto& columns = ReportColumns();
    auto mark = [&](std::initializer_list<Cmp> fields) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (const Cmp f : fields)
                if (columns[c].kind != CellKind::RowNumber && columns[c].field == field(f))
                    marks[c] = true;
    };
    auto markBand = [&](int band) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].band == band)
                marks[c] = true;
    };
    switch (mLocal.intAt(rowId, field(Cmp::FF))) {
    case Motive::Status:
        mark({Cmp::Estatus, Cmp::EstatusSrv});
        break;
    case Motive::Lines:
        mark({Cmp::Partidas, Cmp::PartidasSrv});
        break;
    case Motive::Amount:
        mark({Cmp::Costo, Cmp::CostoSrv});
        break;
    case Motive::Missing:
        // The side that holds no document.
        markBand(mLocal.isNullAt(rowId, field(Cmp::id)) ? 1 : 2);
        break;
    default:
        break;
    }
    return marks;
}
