#pragma once

#include <QObject>
#include <QString>
#include <array>

// The texts of the window's three status panels, kept below the window so that commands can
// write them without knowing about widgets.
class StatusBarModel : public QObject {
    Q_OBJECT
public:
    static constexpr int PanelCount = 3;
    StatusBarModel() { mTexts[2] = QStringLiteral("Conexión"); }
    QString text(int panel) const { return mTexts.at(panel); }
    void setText(int panel, const QString& text) {
        mTexts.at(panel) = text;
        emit textChanged(panel, text);
    }

signals:
    void textChanged(int panel, const QString& text);

private:
    std::array<QString, PanelCount> mTexts;
};
