#pragma once

#include "seams/Progress.h"

#include <QTextStream>

// Progress as one line on a terminal, written over with a carriage return and wiped when the
// work ends, so that the lines that follow start clean.
class TerminalProgress : public ProgressSink {
public:
    explicit TerminalProgress(QTextStream& err) : mErr(err) {}

    void showProgress(const QString& text, int percent) override;
    void endProgress() override;

private:
    QTextStream& mErr;
    qsizetype mWidth = 0; // of the line on screen
};
