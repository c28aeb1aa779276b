/*
 * Drives ProgressMeter through begin, due, report and end and checks what reaches a
 * RecordingProgress sink, along with the wording of the texts. Stride and interval are tested
 * apart: one test sets the interval to zero, the other calls report() without asking due().
 */
#include "seams/Progress.h"
#include "support/RecordingProgress.h"

#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>

TEST(Progress, TextsCountInTheUsersLocale) {
    // The tests' locale groups thousands with a comma.
    EXPECT_EQ(ProgressText(ProgressStage::Receiving, 120000),
              u"Recibiendo del servidor: 120,000 docs");
    EXPECT_EQ(ProgressText(ProgressStage::Reading, 80000), u"Leyendo la sucursal: 80,000 docs");
    EXPECT_EQ(ProgressText(ProgressStage::Comparing, 45), u"Comparando: 45 %");
}

TEST(Progress, StepsAreCountedDownAndTheClockIsAskedEverySixtyFourth) {
    RecordingProgress sink;
    ProgressMeter meter;
    meter.setSink(&sink);
    meter.setInterval(std::chrono::milliseconds(0));
    meter.begin();
    for (int step = 1; step <= 1000; ++step)
        if (meter.due())
            meter.report(ProgressStage::Comparing, step, 1000);
    // Integer division: with a stride of 64 the reports fall on steps 64, 128 and so on up to 960,
    // which makes 15, and the last 40 steps report nothing. The first is 64 of 1000, so 6.4 % is
    // cut to 6.
    ASSERT_EQ(sink.texts.size(), 1000 / ProgressMeter::kStride);
    EXPECT_EQ(sink.texts.first(), u"Comparando: 6 %");
    EXPECT_EQ(sink.percents.first(), 6);
    // Without a total there is no bar.
    meter.report(ProgressStage::Reading, 7);
    EXPECT_EQ(sink.percents.last(), -1);
    EXPECT_EQ(sink.texts.last(), u"Leyendo la sucursal: 7 docs");

    meter.end();
    meter.end();
    EXPECT_EQ(sink.ends, 1);

    // Without a sink nothing is due and nothing is formatted.
    ProgressMeter silent;
    for (int step = 0; step < 1000; ++step)
        EXPECT_FALSE(silent.due());
}

TEST(Progress, AtMostOneReportAnIntervalAndNoneForShortWork) {
    RecordingProgress sink;
    ProgressMeter meter;
    meter.setSink(&sink);
    QElapsedTimer clock;
    clock.start();
    meter.begin();
    for (int step = 0; step < 1000; ++step)
        meter.report(ProgressStage::Reading, step);
    // On a slow machine the loop may outlast the 100 ms interval, and a report would then be
    // right.
    if (clock.elapsed() < 100) {
        EXPECT_EQ(sink.texts.size(), 0);
        meter.end();
        EXPECT_EQ(sink.ends, 0); // nothing shown, nothing to take back
    }

    meter.begin();
    sink.texts.clear();
    clock.restart();
    qint64 step = 0;
    while (clock.elapsed() < 350)
        meter.report(ProgressStage::Reading, ++step);
    // Read after the loop so that the bound covers the last report: 350 ms allows 3.
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(sink.texts.size(), 1);
    EXPECT_LE(sink.texts.size(), elapsed / 100);
}
