#pragma once

#include <functional>

class MemTable;

// Visits every row the view of the table shows, in its current order: each is put in edit,
// given its values by assign and posted. The grid is suspended meanwhile; the row that was
// current is current again and the grid resumed afterwards, also when a row fails.
void WalkShownRows(MemTable& table, const std::function<void(MemTable&)>& assign);

// The popup menu's commands over the shown rows of the comparison table. "Sucursal": Sel;
// "Servidor": SelSrv. Whichever side becomes ticked clears the other, so no row ends with both.
void Seleccionartodo1Click(MemTable& comparison);
void Borrarseleccin1Click(MemTable& comparison);
void Invertirseleccin1Click(MemTable& comparison);
void Seleccionartodo2Click(MemTable& comparison);
void Borrarseleccin2Click(MemTable& comparison);
void Invertirlaseleccin1Click(MemTable& comparison);

// A tick box of the current row changed; checked is the box's new state. Ticking one side
// clears the other at once; unticking touches nothing. The tick itself is posted by the grid.
void cxGrid1DBBSelPropertiesChange(MemTable& comparison, bool checked);
void cxGrid1DBBSelSrvPropertiesChange(MemTable& comparison, bool checked);

// Where a row's document goes when sent.
enum class SendTo { None, Server, Branch };

// Whether the row holds a document of that side: one of the branch to go to the server, or
// one of the server to be asked for.
bool HasDocumentToSend(const MemTable& comparison, int rowId, SendTo to);
// A row ticked "Sucursal" with a branch document goes to the server; else one ticked "Servidor"
// with a server document comes to the branch; any other row stays.
SendTo TickedSend(const MemTable& comparison, int rowId);
