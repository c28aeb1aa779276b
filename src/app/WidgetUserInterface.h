#pragma once

#include "seams/UserInterface.h"

#include <QString>

class QWidget;

// Message boxes and the wait cursor on a real screen.
class WidgetUserInterface : public UserInterface {
public:
    explicit WidgetUserInterface(QWidget* parent = nullptr) : mParent(parent) {}
    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    void setWaitCursor(bool on) override;

private:
    QWidget* mParent;
    bool mWaitCursor = false;
};

// Where nobody can answer a box (a run without a display): each box is written to standard
// error and answered with its default button.
class ConsoleUserInterface : public UserInterface {
public:
    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    void setWaitCursor(bool) override {}
};

// Windows text breaks lines with a bare carriage return; Qt needs a line feed.
QString DisplayLineBreaks(const QString& text);
