#pragma once

#include <QString>
#include <chrono>

// Where long work tells how far it got: the window's first status panel and its progress bar,
// or the terminal's updating line. Called on the working thread, inside the command.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // percent is -1 while the total is not known.
    virtual void showProgress(const QString& text, int percent) = 0;
    // The work is over: the panel shows its own text again.
    virtual void endProgress() = 0;
    // The work waits for something it cannot count (a connection, a server's answer): the
    // text says what; a sink that keeps time adds how long so far, until the next report.
    virtual void showWaiting(const QString& text) { showProgress(text, -1); }
};

enum class ProgressStage { Receiving, Reading, Comparing };

// What a command waits for before the server's rows come: "Conectando con 10.0.0.5:4445" while
// the connection is made and admitted, "Esperando al servidor" once the request is sent.
QString ConnectingText(const QString& host, const QString& port);
QString WaitingForServerText();

// "Recibiendo del servidor: 120,000 docs", "Leyendo la sucursal: 80,000 docs" (counts in the
// user's locale), "Comparando: 45 %" (the count is the percentage).
QString ProgressText(ProgressStage stage, qint64 count);

// Paces the reports of a command: a loop asks due() on every step, which costs a countdown;
// every kStride steps the clock is read, and the sink hears at most once per interval.
class ProgressMeter {
public:
    static constexpr int kStride = 64;

    void setSink(ProgressSink* sink) { mSink = sink; }
    ProgressSink* sink() const { return mSink; }
    // Tests shorten it to see every report.
    void setInterval(std::chrono::milliseconds interval) { mInterval = interval; }
    std::chrono::milliseconds interval() const { return mInterval; }

    // A command starts: its first report waits an interval too, so short work shows nothing.
    void begin();
    // True when a step should be reported now; follow it with report().
    bool due() { return mSink && --mCountdown <= 0; }
    // Tells the sink, unless it heard within the interval. total 0: not known.
    void report(ProgressStage stage, qint64 done, qint64 total = 0);
    // Tells the sink at once what the work now waits for.
    void waitFor(const QString& text);
    // The sink hears the end once, if it heard anything since the last end.
    void end();

private:
    using Clock = std::chrono::steady_clock;
    ProgressSink* mSink = nullptr;
    std::chrono::milliseconds mInterval{100};
    int mCountdown = kStride;
    bool mShown = false;
    Clock::time_point mLast{};
};
