/*
 * Wraps C's stdout or stderr in a write-only QIODevice, so Qt code writes through the same stream
 * as stdio. The caller owns the device, and destroying it leaves the C stream open.
 */
#include "platform/StandardStream.h"

#include <cstdio>

namespace {

// A terminal takes the UTF-8 bytes as they are.
class StandardStreamDevice : public QIODevice {
public:
    explicit StandardStreamDevice(std::FILE* file) : mFile(file) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // Flushing here makes the text appear at once and lets a full disk or closed pipe fail
        // this very write.
        if (std::fwrite(data, 1, size_t(size), mFile) != size_t(size) || std::fflush(mFile) != 0)
            return -1;
        return size;
    }

private:
    std::FILE* mFile;
};

} // namespace

std::unique_ptr<QIODevice> OpenStandardStream(StandardStream which) {
    return std::make_unique<StandardStreamDevice>(which == StandardStream::Output ? stdout
                                                                                  : stderr);
}
