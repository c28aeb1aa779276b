/*
 * Builds each event into one line and writes it to stderr under a lock, so that lines from several
 * threads do not mix.
 */
#include "PeerLog.h"

#include <QDateTime>
#include <cstdio>
#include <mutex>

PeerLogSink StderrLogSink() {
    return [](const QString& line) {
        // Static, so that all copies of the sink share one mutex.
        static std::mutex mutex;
        const QByteArray bytes = line.toUtf8() + '\n';
        const std::lock_guard lock(mutex);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
}

void LogEvent(const PeerLogSink& sink, const QString& peer, const QString& what) {
    // An empty sink turns logging off.
    if (!sink)
        return;
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODate);
    sink(time + QLatin1Char(' ') + (peer.isEmpty() ? QStringLiteral("-") : peer) +
         QLatin1Char(' ') + what);
}
