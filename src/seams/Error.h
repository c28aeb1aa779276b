#pragma once

#include <QString>
#include <exception>

// Base of every runtime failure the tool raises; the message is what the user is shown.
class ZelmaError : public std::exception {
public:
    explicit ZelmaError(QString message, long long code = 0)
        : mMessage(std::move(message)), mCode(code), mUtf8(mMessage.toUtf8()) {}
    const QString& message() const { return mMessage; }
    long long code() const { return mCode; }
    const char* what() const noexcept override { return mUtf8.constData(); }

private:
    QString mMessage;
    long long mCode;
    QByteArray mUtf8;
};
