/*
 * Puts messages to the user in modal boxes, or on standard error where there is no screen. Both
 * ways pass the text through DisplayLineBreaks and read the low four bits of the flags to tell a
 * yes/no question from a notice answered Ok; the box also takes its icon from the next four.
 */
#include "app/WidgetUserInterface.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

QString DisplayLineBreaks(const QString& text) {
    QString shown = text;
    // Pairs go first: were single returns replaced before them, "a\r\nb" would become "a\n\nb",
    // with an empty line between.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

int WidgetUserInterface::messageBox(const QString& text, const QString& caption, unsigned flags) {
    QMessageBox box(mParent);
    box.setWindowTitle(caption);
    box.setText(DisplayLineBreaks(text));
    // Keeps Qt from reading text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    switch (flags & 0xF0) {
    case MessageFlags::IconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageFlags::IconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageFlags::IconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageFlags::IconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
    }
    // A system-modal box blocks the whole program until it is answered.
    box.setWindowModality(Qt::ApplicationModal);
    if ((flags & 0xF) == MessageFlags::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton((flags & MessageFlags::DefaultButton2) ? no : yes);
        box.setEscapeButton(no);
        box.exec();
        // Escape counts as a click on No, so only an explicit Yes gives Yes.
        return box.clickedButton() == yes ? ButtonId::Yes : ButtonId::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return ButtonId::Ok;
}

void WidgetUserInterface::setWaitCursor(bool on) {
    // Qt stacks override cursors: two pushes and one restore would leave the wait cursor showing,
    // so repeated calls do nothing.
    if (on == mWaitCursor)
        return;
    mWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

int ConsoleUserInterface::messageBox(const QString& text, const QString& caption, unsigned flags) {
    std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(caption),
                 qUtf8Printable(DisplayLineBreaks(text)));
    if ((flags & 0xF) == MessageFlags::YesNo)
        return (flags & MessageFlags::DefaultButton2) ? ButtonId::No : ButtonId::Yes;
    return ButtonId::Ok;
}
