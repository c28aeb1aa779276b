/*
 * Answers message boxes without waiting for anyone: each is recorded, written to the error stream
 * and flushed, and a Yes/No question gets the answer set beforehand.
 */
#include "cli/CliUserInterface.h"

#include "report/DifferenceReport.h"

using namespace Qt::StringLiterals;

QString TerminalLines(const QString& text) {
    QString lines = text;
    // Pairs go first; otherwise each would become two line ends.
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\r', u'\n');
    QStringList parts = lines.split(u'\n');
    for (QString& part : parts)
        part = TerminalText(part);
    return parts.join(u'\n');
}

namespace {

// The bits of flags that hold the choice of buttons; other bits must not keep a Yes/No box from
// being recognised.
constexpr unsigned kButtonsMask = 0xF;

} // namespace

int CliUserInterface::messageBox(const QString& text, const QString& caption, unsigned flags) {
    const Box box{text, caption, flags};
    mBoxes.push_back(box);
    if ((flags & kButtonsMask) == MessageFlags::YesNo) {
        write(box, mConfirmed ? u" -> Sí (--yes)"_s : u" -> No (sin --yes)"_s);
        return mConfirmed ? ButtonId::Yes : ButtonId::No;
    }
    write(box);
    return ButtonId::Ok;
}

void CliUserInterface::write(const Box& box, const QString& answer) {
    mErr << '[' << TerminalText(box.caption) << "] " << TerminalLines(box.text) << answer << '\n';
    mErr.flush();
}

void CliUserInterface::note(const QString& text) {
    mErr << "zelma-cli: " << TerminalLines(text) << '\n';
    mErr.flush();
}
