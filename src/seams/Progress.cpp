/*
 * Words the progress messages and paces how often the sink hears them. A command calls begin(),
 * then report() whenever due() says so, and end() last; mLast and mCountdown carry the pacing,
 * mShown whether an end is owed.
 */
#include "seams/Progress.h"

#include <QLocale>
#include <algorithm>

QString ProgressText(ProgressStage stage, qint64 count) {
    switch (stage) {
    case ProgressStage::Receiving:
        return QStringLiteral("Recibiendo del servidor: %1 docs").arg(QLocale().toString(count));
    case ProgressStage::Reading:
        return QStringLiteral("Leyendo la sucursal: %1 docs").arg(QLocale().toString(count));
    case ProgressStage::Comparing:
        break;
    }
    return QStringLiteral("Comparando: %1 %").arg(count);
}

QString ConnectingText(const QString& host, const QString& port) {
    return QStringLiteral("Conectando con %1:%2").arg(host, port);
}

QString WaitingForServerText() {
    return QStringLiteral("Esperando al servidor");
}

void ProgressMeter::begin() {
    mLast = Clock::now();
    mCountdown = kStride;
}

void ProgressMeter::report(ProgressStage stage, qint64 done, qint64 total) {
    mCountdown = kStride;
    if (!mSink)
        return;
    const Clock::time_point now = Clock::now();
    // Within the interval mLast stays as it was, so reports held back do not postpone the next one
    // shown.
    if (now - mLast < mInterval)
        return;
    mLast = now;
    mShown = true;
    // 90 of 200 gives 45; an unknown total gives -1, and the text then shows done itself.
    const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : -1;
    mSink->showProgress(ProgressText(stage, percent >= 0 ? percent : done), percent);
}

void ProgressMeter::waitFor(const QString& text) {
    if (!mSink)
        return;
    mShown = true;
    mSink->showWaiting(text);
}

void ProgressMeter::end() {
    mCountdown = kStride;
    if (mShown && mSink)
        mSink->endProgress();
    mShown = false;
}
