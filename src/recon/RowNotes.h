#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

class MemTable;

// How many documents of one (Concepto, Folio) each side holds, where either holds more than
// one: there the comparison pairs documents by position, and the user should know.
struct DuplicateCount {
    int branch = 0;
    int server = 0;
};

// What became of a row's document in a replication run, or in one of an earlier day.
struct SendNote {
    enum class Outcome {
        Sent,        // queued, or accepted by the server, in this search's run
        NotSent,     // ticked, but the run ended before it went
        SentEarlier, // the history says it went in an earlier run
    };
    Outcome outcome = Outcome::Sent;
    bool toServer = true; // the branch's document to the server, or the other way
    QDateTime at;         // when it went; unset for NotSent
};

// Notes on the comparison table's rows by row id, made once per search (and by the replication run)
// and read by the grid and zelma-cli; the next search clears them.
struct RowNotes {
    QHash<int, DuplicateCount> duplicates;
    QHash<int, SendNote> sends;

    void clear() {
        duplicates.clear();
        sends.clear();
    }
};

// Finds the keys held more than once on either side, from both tables as a comparison left
// them (the comparison table's filter off): one pass along each table's order.
QHash<int, DuplicateCount> FindDuplicateKeys(MemTable& comparison, const MemTable& serverTable,
                                             bool serverRows);

// "Folio repetido en el servidor (2 documentos)", one line per side that repeats it.
QString DuplicateText(DuplicateCount count);
// "enviado el 15/12 10:05 de la sucursal al servidor", or why a ticked row did not go.
QString SendText(const SendNote& note, const QDate& today = QDate::currentDate());
// The day and time of a send as the notes give it: "15/12 10:05", with the year when it is
// not today's: "15/12/2025 10:05".
QString SendTime(const QDateTime& at, const QDate& today = QDate::currentDate());
