#pragma once

#include "seams/UserInterface.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>

// Records every message box and answers from a script (OK when the script is empty).
class ScriptedUserInterface : public UserInterface {
public:
    struct Box {
        QString text;
        QString caption;
        unsigned flags;
        bool waitCursorShown; // the wait cursor's state when the box appeared
    };

    int messageBox(const QString& text, const QString& caption, unsigned flags) override {
        boxes.push_back({text, caption, flags, waitCursor});
        if (onBox)
            onBox(boxes.back());
        if (answers.empty())
            return ButtonId::Ok;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void setWaitCursor(bool on) override {
        waitCursor = on;
        cursorChanges.push_back(on);
    }

    QList<Box> boxes;
    std::deque<int> answers;
    bool waitCursor = false;
    QList<bool> cursorChanges;
    // Called as each box appears, to look at the state it is shown in.
    std::function<void(const Box&)> onBox;
};
