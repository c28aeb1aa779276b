#include "replicate/Selection.h"

#include "recon/ComparisonTables.h"

#include <exception>

namespace {

constexpr int kSel = field(Cmp::Sel);
constexpr int kSelSrv = field(Cmp::SelSrv);

// Before the first search the table is closed and there is no row to return to.
void goBack(MemTable& table, MemTable::Bookmark mark) {
    if (mark >= 0 && table.isOpen())
        table.gotoBookmark(mark);
}

// Sets one side's tick; a tick turned on clears the other side.
void setTick(MemTable& table, int side, int other, bool on) {
    table.setBool(side, on);
    if (on)
        table.setBool(other, false);
}

void invert(MemTable& table, int side, int other) {
    setTick(table, side, other, !table.asBool(side));
}

void clearOtherIfChecked(MemTable& mLocal, int other, bool checked) {
    if (!checked)
        return;
    mLocal.edit();
    mLocal.setBool(other, false);
    mLocal.post();
}

} // namespace

void WalkShownRows(MemTable& table, const std::function<void(MemTable&)>& assign) {
    const MemTable::Bookmark mark = table.bookmark();
    table.disableControls();
    std::exception_ptr failure;
    try {
        for (table.first(); !table.eof(); table.next()) {
            table.edit();
            assign(table);
            table.post();
        }
    } catch (...) {
        // A half-assigned row is dropped, not posted; rows posted before keep their ticks.
        table.cancel();
        failure = std::current_exception();
    }
    try {
        goBack(table, mark);
    } catch (...) {
        // The walk's own failure, if any, is the one reported.
        if (!failure)
            failure = std::current_exception();
    }
    table.enableControls();
    if (failure)
        std::rethrow_exception(failure);
}

void Seleccionartodo1Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { setTick(t, kSel, kSelSrv, true); });
}

void Borrarseleccin1Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { t.setBool(kSel, false); });
}

void Invertirseleccin1Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { invert(t, kSel, kSelSrv); });
}

void Seleccionartodo2Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { setTick(t, kSelSrv, kSel, true); });
}

void Borrarseleccin2Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { t.setBool(kSelSrv, false); });
}

void Invertirlaseleccin1Click(MemTable& mLocal) {
    WalkShownRows(mLocal, [](MemTable& t) { invert(t, kSelSrv, kSel); });
}

void cxGrid1DBBSelPropertiesChange(MemTable& mLocal, bool checked) {
    clearOtherIfChecked(mLocal, kSelSrv, checked);
}

void cxGrid1DBBSelSrvPropertiesChange(MemTable& mLocal, bool checked) {
    clearOtherIfChecked(mLocal, kSel, checked);
}

bool HasDocumentToSend(const MemTable& mLocal, int rowId, SendTo to) {
    switch (to) {
    case SendTo::Server:
        return mLocal.intAt(rowId, field(Cmp::id)) > 0;
    case SendTo::Branch:
        return mLocal.intAt(rowId, field(Cmp::IDSrv)) > 0;
    case SendTo::None:
        break;
    }
    return false;
}

SendTo TickedSend(const MemTable& mLocal, int rowId) {
    if (mLocal.boolAt(rowId, kSel) && HasDocumentToSend(mLocal, rowId, SendTo::Server))
        return SendTo::Server;
    if (mLocal.boolAt(rowId, kSelSrv) && HasDocumentToSend(mLocal, rowId, SendTo::Branch))
        return SendTo::Branch;
    return SendTo::None;
}
