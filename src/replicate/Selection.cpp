/*
 * Sets and clears the ticks of the comparison rows and derives from them where a row's document
 * goes. The menu commands pass a small assignment to one shared walk, which does the editing,
 * posting and clean-up, while the tick-box handlers touch the current row alone. The direction
 * test reads ticks and ids by row id, so it needs no current row and moves none.
 */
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

// Turning a tick off leaves the other side alone, so inverting twice does not bring back an
// opposite tick that the first pass cleared.
void invert(MemTable& table, int side, int other) {
    setTick(table, side, other, !table.asBool(side));
}

void clearOtherIfChecked(MemTable& comparison, int other, bool checked) {
    if (!checked)
        return;
    comparison.edit();
    comparison.setBool(other, false);
    comparison.post();
}

} // namespace

void WalkShownRows(MemTable& table, const std::function<void(MemTable&)>& assign) {
    const MemTable::Bookmark mark = table.bookmark();
    // From here to enableControls a failure of the walk or of the return is held, not thrown, so
    // that the grid is resumed before the caller hears of it.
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

void Seleccionartodo1Click(MemTable& comparison) {
    WalkShownRows(comparison, [](MemTable& t) { setTick(t, kSel, kSelSrv, true); });
}

void Borrarseleccin1Click(MemTable& comparison) {
    // Clearing one side says nothing about the other: a row ticked in kSelSrv keeps that tick.
    WalkShownRows(comparison, [](MemTable& t) { t.setBool(kSel, false); });
}

void Invertirseleccin1Click(MemTable& comparison) {
    WalkShownRows(comparison, [](MemTable& t) { invert(t, kSel, kSelSrv); });
}

void Seleccionartodo2Click(MemTable& comparison) {
    WalkShownRows(comparison, [](MemTable& t) { setTick(t, kSelSrv, kSel, true); });
}

void Borrarseleccin2Click(MemTable& comparison) {
    WalkShownRows(comparison, [](MemTable& t) { t.setBool(kSelSrv, false); });
}

void Invertirlaseleccin1Click(MemTable& comparison) {
    WalkShownRows(comparison, [](MemTable& t) { invert(t, kSelSrv, kSel); });
}

void cxGrid1DBBSelPropertiesChange(MemTable& comparison, bool checked) {
    clearOtherIfChecked(comparison, kSelSrv, checked);
}

void cxGrid1DBBSelSrvPropertiesChange(MemTable& comparison, bool checked) {
    clearOtherIfChecked(comparison, kSel, checked);
}

bool HasDocumentToSend(const MemTable& comparison, int rowId, SendTo to) {
    switch (to) {
    case SendTo::Server:
        // An id of zero or less counts as no document, so a tick alone does not send the row.
        return comparison.intAt(rowId, field(Cmp::id)) > 0;
    case SendTo::Branch:
        return comparison.intAt(rowId, field(Cmp::IDSrv)) > 0;
    case SendTo::None:
        break;
    }
    return false;
}

SendTo TickedSend(const MemTable& comparison, int rowId) {
    // The branch side is tested first. With both ticks set, ids 7 and 9 give Server; ids 0 and 9
    // fail this test and fall through to Branch.
    if (comparison.boolAt(rowId, kSel) && HasDocumentToSend(comparison, rowId, SendTo::Server))
        return SendTo::Server;
    if (comparison.boolAt(rowId, kSelSrv) && HasDocumentToSend(comparison, rowId, SendTo::Branch))
        return SendTo::Branch;
    return SendTo::None;
}
