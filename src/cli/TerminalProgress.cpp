#include "cli/TerminalProgress.h"

void TerminalProgress::showProgress(const QString& text, int) {
    // Blanks cover what a longer line before left.
    mErr << '\r' << text.leftJustified(mWidth);
    mErr.flush();
    mWidth = std::max(mWidth, text.size());
}

void TerminalProgress::endProgress() {
    mErr << '\r' << QString(mWidth, u' ') << '\r';
    mErr.flush();
    mWidth = 0;
}
