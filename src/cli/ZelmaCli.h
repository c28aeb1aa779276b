#pragma once

#include "cli/CliOptions.h"
#include "cli/CliUserInterface.h"
#include "recon/SearchRequest.h"
#include "recon/Workspace.h"

#include <QDate>
#include <QString>
#include <QTextStream>
#include <chrono>
#include <functional>
#include <memory>

// The window's search and replication commands run from a command line: the same setup, the
// same search and send commands over a workspace of its own, with the page's controls
// given by options and the message boxes turned into lines.
class Cancellation;

class ZelmaCli {
public:
    using Clock = std::function<QDate()>;

    // programFolder is the program's folder, where the window looks for "TrelvoCliente.ini"
    // first (ClientIniPath).
    ZelmaCli(QString programFolder, QTextStream& out, QTextStream& err, Clock today = {});
    ~ZelmaCli();
    ZelmaCli(const ZelmaCli&) = delete;
    ZelmaCli& operator=(const ZelmaCli&) = delete;

    ExitCode run(const QStringList& arguments);
    // A stop request for the whole program (Ctrl+C): it stops the running command.
    void setStop(Cancellation* stop) { mStop = stop; }
    // Marks the table's differing values with ANSI colours: for a terminal only.
    void setColour(bool on) { mColour = on; }
    // Standard output is a terminal: a CSV shown there goes through the table's filter of
    // control characters too.
    void setOutputIsTerminal(bool on) { mOutputIsTerminal = on; }

    // Progress on standard error, for a terminal; the interval is shortened by tests.
    void showProgress(bool on,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
        mShowProgress = on;
        mProgressInterval = interval;
    }

private:
    ExitCode connect();
    ExitCode search();
    ExitCode send();
    ExitCode selectRows();
    ExitCode failed(const std::exception& error);
    void writeReport(const CliUserInterface::Box& summary);
    // Whether the send history holds every document this run sent.
    bool historyKeptTheSends() const;

    QString mProgramFolder;
    QTextStream& mOut;
    QTextStream& mErr;
    Clock mToday;
    CliOptions mOptions;
    CliUserInterface mUi;
    bool mShowProgress = false;
    std::chrono::milliseconds mProgressInterval{100};
    std::unique_ptr<ProgressSink> mProgress;
    std::unique_ptr<Workspace> mWs;
    SearchRequest mRequest;
    bool mColour = false;
    bool mOutputIsTerminal = false;
    Cancellation* mStop = nullptr;
};
