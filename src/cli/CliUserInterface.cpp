#include "cli/CliUserInterface.h"

using namespace Qt::StringLiterals;

namespace {

QString terminalLines(const QString& text) {
    QString lines = text;
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\r', u'\n');
    return lines;
}

constexpr unsigned kButtonsMask = 0xF;

} // namespace

int CliUserInterface::messageBox(const QString& text, const QString& caption, unsigned flags) {
    const Box box{text, caption, flags};
    mBoxes.push_back(box);
    if ((flags & kButtonsMask) == MessageFlags::YesNo) {
        write(box, mConfirmed ? u" -> Yes (--yes)"_s : u" -> No (no --yes)"_s);
        return mConfirmed ? ButtonId::Yes : ButtonId::No;
    }
    write(box);
    return ButtonId::Ok;
}

void CliUserInterface::write(const Box& box, const QString& answer) {
    mErr << '[' << box.caption << "] " << terminalLines(box.text) << answer << '\n';
    mErr.flush();
}

void CliUserInterface::note(const QString& text) {
    mErr << "zelma-cli: " << text << '\n';
    mErr.flush();
}
