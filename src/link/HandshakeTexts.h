#pragma once

#include <QString>
#include <optional>

// The handshake's hidden texts. They are kept only in scrambled form and revealed just
// before use, so none of them sits in the program as plain text.
QString HandshakeCommandWord();
QString HandshakeSettingTop();  // settings path of the branch's secret: top folder,
QString HandshakeSettingSub();  // sub-folder
QString HandshakeSettingName(); // and value name
QString HandshakeTimeStampFormat();
QString HandshakeTokenPrefix();
QString HandshakeExpectedAnswer();

// Deletes every U+0020; other white space stays.
QString StripBlanks(const QString& text);

// Client side: line 2 of the handshake, built from the settings value that holds the secret.
QString BuildHandshakeToken(const QString& settingValue);

// Server side: the secret a received token carries, or nothing when its prefix is wrong.
std::optional<QString> HandshakeTokenSecret(const QString& token);
// The settings value that carries a secret, as the database generators store it.
QString HandshakeSettingValue(const QString& secret);
