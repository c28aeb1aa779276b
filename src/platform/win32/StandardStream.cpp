/*
 * Wraps standard output or standard error in a write-only, unbuffered QIODevice. The constructor
 * settles once whether the stream is a console; writeData then sends decoded UTF-16 to a console,
 * or the bytes unchanged through stdio to a file or pipe. The caller owns the device, but
 * destroying it leaves the underlying stream open.
 */
#include "platform/StandardStream.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <windows.h>

namespace {

class StandardStreamDevice : public QIODevice {
public:
    StandardStreamDevice(std::FILE* file, DWORD handleId)
        : mFile(file), mHandle(GetStdHandle(handleId)) {
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console, so redirected output takes the byte path.
        mConsole = mHandle != INVALID_HANDLE_VALUE && mHandle != nullptr &&
                   GetConsoleMode(mHandle, &mode) != 0;
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!mConsole) {
            // Flushed at each write, so nothing stays behind in the stdio buffer.
            if (std::fwrite(data, 1, size_t(size), mFile) != size_t(size) ||
                std::fflush(mFile) != 0)
                return -1;
            return size;
        }
        // The decoder keeps a character cut between two writes for the next one.
        const QString text = mDecoder.decode(QByteArrayView(data, size));
        // wchar_t is 16 bits wide on Windows, so the UTF-16 text can be passed without a copy.
        const auto* left = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype remaining = text.size();
        while (remaining > 0) {
            DWORD written = 0;
            // 20000 units go as 8192, 8192 and 3616 if each call takes its whole chunk. The
            // pointer moves by what was really written, and a count of 0 is an error, or the loop
            // would never end.
            const DWORD chunk = DWORD(std::min<qsizetype>(remaining, 8192));
            if (!WriteConsoleW(mHandle, left, chunk, &written, nullptr) || written == 0)
                return -1;
            left += written;
            remaining -= written;
        }
        // Counts bytes taken, not characters shown: the first half of a two-byte character prints
        // nothing yet but still returns 1.
        return size;
    }

private:
    std::FILE* mFile;
    HANDLE mHandle;
    bool mConsole = false;
    QStringDecoder mDecoder{QStringDecoder::Utf8};
};

} // namespace

std::unique_ptr<QIODevice> OpenStandardStream(StandardStream which) {
    if (which == StandardStream::Output)
        return std::make_unique<StandardStreamDevice>(stdout, STD_OUTPUT_HANDLE);
    return std::make_unique<StandardStreamDevice>(stderr, STD_ERROR_HANDLE);
}
