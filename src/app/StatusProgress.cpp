#include "app/StatusProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {
// The bar takes the right part of the panel; the texts with a percentage are short.
constexpr int kBarWidth = 90;
constexpr int kMargin = 3;
} // namespace

StatusProgress::StatusProgress(QLabel* panel, std::function<QString()> finalText)
    : mPanel(panel), mBar(new QProgressBar(panel)), mFinalText(std::move(finalText)),
      mWaitTimer(new QTimer(panel)) {
    mWaitTimer->setInterval(1000);
    mWaitTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(mWaitTimer, &QTimer::timeout, panel, [this] { showWaited(); });
    mBar->setObjectName(QStringLiteral("StatusProgressBar"));
    mBar->setRange(0, 100);
    mBar->setTextVisible(false);
    mBar->hide();
}

void StatusProgress::showProgress(const QString& text, int percent) {
    mWaitTimer->stop();
    mPanel->setText(text);
    if (percent >= 0) {
        // Placed by hand: a layout would wait for the event loop to place it.
        mBar->setGeometry(mPanel->width() - kBarWidth - kMargin, kMargin, kBarWidth,
                          mPanel->height() - 2 * kMargin);
        mBar->setValue(percent);
        mBar->show();
    } else {
        mBar->hide();
    }
    mPanel->repaint();
}

void StatusProgress::endProgress() {
    mWaitTimer->stop();
    mBar->hide();
    mPanel->setText(mFinalText());
}

void StatusProgress::showWaiting(const QString& text) {
    mWaitingFor = text;
    mWaited.start();
    mWaitTimer->start();
    mBar->hide();
    showWaited();
}

void StatusProgress::showWaited() {
    mPanel->setText(
        QStringLiteral("%1 (%2 s)").arg(mWaitingFor).arg((mWaited.elapsed() + 500) / 1000));
    mPanel->repaint();
}
