#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <mutex>

// The texts of the window's three status panels, kept below the window so that commands can
// write them without knowing about widgets. A command on a worker thread writes them while the
// window reads them: the texts are kept under a lock, and the window hears of a change on its
// own thread.
class StatusBarModel : public QObject {
    Q_OBJECT
public:
    static constexpr int PanelCount = 3;
    StatusBarModel() { mTexts[2] = QStringLiteral("Conexión"); }
    QString text(int panel) const {
        const std::lock_guard lock(mMutex);
        return mTexts.at(panel);
    }
    void setText(int panel, const QString& text) {
        {
            const std::lock_guard lock(mMutex);
            mTexts.at(panel) = text;
        }
        emit textChanged(panel, text);
    }

signals:
    void textChanged(int panel, const QString& text);

private:
    mutable std::mutex mMutex;
    std::array<QString, PanelCount> mTexts;
};
