#include "cli/CliUserInterface.h"

#include "report/DifferenceReport.h"

using namespace Qt::StringLiterals;

namespace {} // namespace

QString TerminalLines(const QString& text) {
    QString lines = text;
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\r', u'\n');
    QStringList parts = lines.split(u'\n');
    for (QString& part : parts)
        part = TerminalText(part);
    return parts.join(u'\n');
}

namespace {

constexpr unsigned kButtonsMask = 0xF;
constexpr unsigned kIconMask = 0xF0;

} // namespace

int CliUserInterface::messageBox(const QString& text, const QString& caption, unsigned flags) {
    const Box box{text, caption, flags};
    mBoxes.push_back(box);
    if ((flags & kButtonsMask) == MessageFlags::YesNo) {
        write(box, mConfirmed ? u" -> Sí (--yes)"_s : u" -> No (sin --yes)"_s);
        return mConfirmed ? ButtonId::Yes : ButtonId::No;
    }
    if (mExpectResult) {
        mExpectResult = false;
        mResult = box;
    } else if (mHoldNotices && caption == u"Aviso del sistema" &&
               (flags & kIconMask) == MessageFlags::IconInformation) {
        mHeld.push_back(box);
    } else {
        write(box);
    }
    return ButtonId::Ok;
}

std::optional<CliUserInterface::Box> CliUserInterface::takeResult() {
    std::optional<Box> result;
    result.swap(mResult);
    mExpectResult = false;
    return result;
}

std::optional<CliUserInterface::Box> CliUserInterface::releaseNotices(const QString& resultText) {
    std::optional<Box> result;
    // The last match is the result: a notice of the same text before it is only a notice.
    for (qsizetype i = mHeld.size() - 1; i >= 0 && !result && !resultText.isEmpty(); --i)
        if (mHeld[i].text == resultText) {
            result = mHeld[i];
            mHeld.remove(i);
        }
    for (const Box& box : std::as_const(mHeld))
        write(box);
    mHeld.clear();
    mHoldNotices = false;
    return result;
}

void CliUserInterface::write(const Box& box, const QString& answer) {
    mErr << '[' << TerminalText(box.caption) << "] " << TerminalLines(box.text) << answer << '\n';
    mErr.flush();
}

void CliUserInterface::note(const QString& text) {
    mErr << "zelma-cli: " << TerminalLines(text) << '\n';
    mErr.flush();
}
