#pragma once

#include "seams/UserInterface.h"

#include <QList>
#include <QString>
#include <QTextStream>

// A box's or a note's text for a terminal: its carriage returns as line ends, and every other
// control character a blank, as in the table's cells, so that a text from the server or the
// database cannot steer the terminal.
QString TerminalLines(const QString& text);

// Message boxes on a terminal: each becomes a line "[caption] text" on standard error. A
// command's result is no box: the caller prints it from the command's outcome. A question is
// answered as the command line chose, and the answer written after it.
class CliUserInterface : public UserInterface {
public:
    struct Box {
        QString text;
        QString caption;
        unsigned flags;
    };

    explicit CliUserInterface(QTextStream& err) : mErr(err) {}

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    void setWaitCursor(bool) override {}

    // The answer to a Yes/No question; No unless the command line confirmed.
    void setConfirmed(bool yes) { mConfirmed = yes; }

    // Every box shown so far, in order.
    const QList<Box>& boxes() const { return mBoxes; }

    // Writes a box as a line of its own, with the window's bare carriage returns as line ends.
    void write(const Box& box, const QString& answer = QString());
    // A message of the command line's own, not one of the tool's boxes.
    void note(const QString& text);

private:
    QTextStream& mErr;
    QList<Box> mBoxes;
    bool mConfirmed = false;
};
