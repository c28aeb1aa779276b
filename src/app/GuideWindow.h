#pragma once

#include <QWidget>

class QTextBrowser;

// The staff guide in a window of its own, rendered from the same Markdown as docs/guia.md, with
// its pictures: both are compiled into the program, so the installed program carries them.
class GuideWindow : public QWidget {
    Q_OBJECT
public:
    explicit GuideWindow(QWidget* parent = nullptr);

    // The guide's source inside the program.
    static const char* sourceUrl();

    QTextBrowser* Guia = nullptr;
};
