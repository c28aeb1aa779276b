/*
 * Runs the connection check for a terminal, sending each line through the transcript and the
 * control-character filter as it arrives.
 */
#include "cli/CheckCommand.h"

#include "cli/CliUserInterface.h"
#include "diag/ConnectionCheck.h"
#include "platform/Cancellation.h"
#include "platform/SystemInfo.h"

using namespace Qt::StringLiterals;

FailureKind RunConnectionCheck(const QString& programFolder, QTextStream& out, Cancellation* stop) {
    CheckTranscript transcript;
    ConnectionCheck check(programFolder, [&](const CheckLine& line) {
        out << TerminalLines(transcript.add(line));
        out.flush();
    });
    // Declared after check, so it is destroyed before the object its callback refers to.
    const Cancellation::Hook hook(stop, [&check] { check.cancel(); });
    const FailureKind failure = check.run();
    out << transcript.end();
    out.flush();
    check.letGo();
    return failure;
}

QString VersionText() {
    return u"zelma-cli "_s + ProgramVersion() + u'\n';
}
