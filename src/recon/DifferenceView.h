#pragma once

#include <QString>

class MemTable;

// Which kinds of difference the grid shows, one flag per "Mostrar:" check box.
struct ViewFlags {
    bool boolCosto = false;
    bool boolEstatus = true;
    bool boolPartidas = true;
    bool boolExiste = true;
};

// The record filter of the comparison table: rows with a difference whose kind is ticked.
bool mLocalFilterRecord(const ViewFlags& flags, const MemTable& table, int rowId);
// Display text of a motive code, in either table's motive field (FF); empty for codes outside
// 1..4.
QString MotiveText(const MemTable& table, int rowId, int field);
// The text repeated count times; empty for a count of 0 or less.
QString RepeatText(const QString& text, int count);
// "#,##0." followed by one zero per decimal.
QString AmountDisplayFormat(int decimals);

// Binds the filter and the motive text to the comparison table, once, with the flags the
// window keeps.
void AttachDifferenceView(MemTable& comparison, MemTable& serverTable, const ViewFlags& flags);
// After the flags changed: the filter is evaluated again over every row.
void ApplyViewFlags(MemTable& comparison);
// Both amount columns read with the given number of decimals.
void ApplyDecimals(MemTable& comparison, int decimals);
