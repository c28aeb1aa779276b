#pragma once

#include <functional>

class MemTable;

// Visits every row the view of the table shows, in its current order: each is put in edit,
// given its values by assign and posted. The grid is suspended meanwhile; the row that was
// current is current again and the grid resumed afterwards, also when a row fails.
void WalkShownRows(MemTable& table, const std::function<void(MemTable&)>& assign);

// The popup menu's commands over the shown rows of mLocal. "Sucursal": Sel; "Servidor": SelSrv.
// Whichever side becomes ticked clears the other, so no row ends with both.
void Seleccionartodo1Click(MemTable& mLocal);
void Borrarseleccin1Click(MemTable& mLocal);
void Invertirseleccin1Click(MemTable& mLocal);
void Seleccionartodo2Click(MemTable& mLocal);
void Borrarseleccin2Click(MemTable& mLocal);
void Invertirlaseleccin1Click(MemTable& mLocal);

// A tick box of the current row changed; checked is the box's new state. Ticking one side
// clears the other at once; unticking touches nothing. The tick itself is posted by the grid.
void cxGrid1DBBSelPropertiesChange(MemTable& mLocal, bool checked);
void cxGrid1DBBSelSrvPropertiesChange(MemTable& mLocal, bool checked);
