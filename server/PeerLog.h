#pragma once

#include <QString>
#include <functional>

// Where the peer's log lines go: stderr in the program, a recorder in the tests. Called from
// several conversation threads; the sink must be thread-safe.
using PeerLogSink = std::function<void(const QString& line)>;

// Writes to stderr, one whole line at a time.
PeerLogSink StderrLogSink();
// A line with the local time, the client's address and what happened. Never pass a secret or
// a token here.
void LogEvent(const PeerLogSink& sink, const QString& peer, const QString& what);
