#pragma once

#include "seams/Progress.h"

#include <QList>
#include <QStringList>

// Every report a progress meter lets through, in order, and how often the work ended.
class RecordingProgress : public ProgressSink {
public:
    void showProgress(const QString& text, int percent) override {
        texts << text;
        percents << percent;
    }
    void endProgress() override { ++ends; }
    void showWaiting(const QString& text) override { waits << text; }

    QStringList waits; // what the work waited for, apart from the counted reports
    QStringList texts;
    QList<int> percents;
    int ends = 0;
};
