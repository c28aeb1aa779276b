// A peer that admits the window and then answers the document request with bytes no server
// sends: the window reports it in its own words within its time-outs, keeps its memory to
// what it needs, ends the conversation, and searches normally afterwards.
#include "FaultWorld.h"
#include "link/Codecs.h"
#include "link/WinsockErrorText.h"
#include "platform/AnsiCodePage.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace {

constexpr int kTimeout = FaultWorld::kReadTimeoutMs;
constexpr qsizetype kMiB = 1024 * 1024;

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString LostText(int code) {
    return QStringLiteral("Desconectado: [%1]: ").arg(code) + WinsockErrorText(code);
}

} // namespace

TEST(HostilePeer, AnswersToTheDocumentRequest) {
    FaultWorld w;
    for (int i = 1; i <= 3; ++i) {
        w.addBoth(Doc(QStringLiteral("Salida"), QStringLiteral("H%1").arg(i)));
    }
    w.start(2);

    std::atomic<qint64> played{0}; // bytes the hostile peer got into the connection
    struct Case {
        const char* name;
        std::function<bool(int)> play; // true: the end follows, false: silence
        QStringList boxes;             // caption, then text, of each box before the summary
        int minWaits;                  // whole read time-outs the search must sit through
        int transferMs = 0;            // allowed on top for moving the bytes
    };
    const QString lost = QStringLiteral("Error de conexión");
    const QString receive = QStringLiteral("Error al recibir los datos");
    const QList<Case> cases = {
        // Nothing it reads looks like a stream: no rows, no time-out.
        {"random bytes, then the end",
         [&](int fd) {
             played = SendAll(fd, RandomBytes(kMiB, 7)) ? kMiB : 0;
             return true;
         },
         {},
         0},
        {"a block of random bytes",
         [&](int fd) { return SendAll(fd, "4096\r\n" + RandomBytes(4096, 11) + "FF\r\n"); },
         {receive, QStringLiteral("incorrect header check")},
         0},
        // The line is cut at the socket's limit; the next read finds the rest of it, which
        // is no line either, and the window hangs up.
        {"an endless line",
         [&](int fd) {
             const QByteArray chunk(kMiB, 'x');
             while (played < 1024 * kMiB && SendAll(fd, chunk))
                 played += chunk.size();
             return true;
         },
         {lost, LostText(10040)},
         0,
         30000},
        {"2^31-1 bytes announced, a few sent, then the end",
         [&](int fd) { return SendAll(fd, "2147483647\r\n" + QByteArray(1000, 'z')); },
         {lost, LostText(10054)},
         0},
        // Both the block and the line after it are waited for, each with the full time-out.
        {"2^31-1 bytes announced, a few sent, then silence",
         [&](int fd) { return !SendAll(fd, "2147483647\r\n" + QByteArray(1000, 'z')); },
         {lost, LostText(10060)},
         2},
        {"a block that never completes",
         [&](int fd) { return !SendAll(fd, "5000\r\n" + RandomBytes(200, 3)); },
         {lost, LostText(10060)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played = 0;
        FaultProxy::Plan plan;
        plan.watch = FaultProxy::Watch::ToolBytes;
        plan.pattern = "ZELMA\r\n";
        plan.then = FaultProxy::Then::Play;
        plan.play = c.play;
        w.proxy->addPlan(plan);
        QElapsedTimer timer;
        timer.start();
        w.search();
        const qint64 elapsed = timer.elapsed();
        EXPECT_GE(elapsed, c.minWaits * kTimeout);
        EXPECT_LT(elapsed, (c.minWaits + 1) * kTimeout + c.transferMs)
            << "waited past the time-outs";

        const QList<ScriptedUserInterface::Box> boxes = w.takeBoxes();
        ASSERT_FALSE(boxes.isEmpty());
        QStringList shown;
        for (qsizetype i = 0; i + 1 < boxes.size(); ++i)
            shown << boxes[i].caption << boxes[i].text;
        EXPECT_EQ(shown, c.boxes);
        // Nothing of the server side arrived: every branch document is missing there.
        EXPECT_EQ(boxes.last().caption, QStringLiteral("Aviso del sistema"));
        EXPECT_TRUE(boxes.last().text.startsWith(
            QStringLiteral("Hay 3 documentos diferentes en la sucursal\r")));
        EXPECT_EQ(w.ws().counts().serverTotal, 0);
        EXPECT_TRUE(w.proxy->waitIdle());
        EXPECT_TRUE(w.proxy->lastToolBytes().endsWith("FIN\r\n"));
        EXPECT_FALSE(w.ws().link().socket().isOpen());
        // The window stopped reading long before the endless line ended.
        EXPECT_LT(played, 256 * kMiB);

        w.search();
        const QList<ScriptedUserInterface::Box> after = w.takeBoxes();
        ASSERT_EQ(after.size(), 1);
        EXPECT_TRUE(after[0].text.startsWith(QStringLiteral("Hay 0 documentos diferentes")));
        EXPECT_EQ(w.ws().counts().serverTotal, 3);
    }
}
