#pragma once

#include "seams/Progress.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

// Progress in the first status panel: its text, and a bar inside the panel while the total is
// known. Called on the window's thread (the command's reports reach it from its worker); each
// report is painted at once, and the meter keeps that to ten a second.
class StatusProgress : public ProgressSink {
public:
    // finalText gives the panel's own text, shown again when the work ends.
    StatusProgress(QLabel* panel, std::function<QString()> finalText);

    void showProgress(const QString& text, int percent) override;
    void endProgress() override;
    // The text with the seconds waited so far, counted on until the next report.
    void showWaiting(const QString& text) override;

    QProgressBar* bar() const { return mBar; }

private:
    void showWaited();

    QLabel* mPanel;
    QProgressBar* mBar;
    std::function<QString()> mFinalText;
    QTimer* mWaitTimer;
    QElapsedTimer mWaited;
    QString mWaitingFor;
};
