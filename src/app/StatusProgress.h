#pragma once

#include "platform/Progress.h"

#include <functional>

class QLabel;
class QProgressBar;

// Progress in the first status panel: its text, and a bar inside the panel while the total is
// known. Each report is painted at once, since the command holds the event loop; the meter
// keeps that to ten a second.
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
