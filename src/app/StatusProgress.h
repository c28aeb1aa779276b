#pragma once

#include "seams/Progress.h"

#include <functional>

class QLabel;
class QProgressBar;

// Progress in the first status panel: its text, and a bar inside the panel while the total is
// known. Called on the window's thread (the command's reports reach it from its worker); each
// report is painted at once, and the meter keeps that to ten a second.
class StatusProgress : public ProgressSink {
public:
    // finalText gives the panel's own text, shown again when the work ends.
    StatusProgress(QLabel* panel, std::function<QString()> finalText);

    void showProgress(const QString& text, int percent) override;
    void endProgress() override;

    QProgressBar* bar() const { return mBar; }

private:
    QLabel* mPanel;
    QProgressBar* mBar;
    std::function<QString()> mFinalText;
};
