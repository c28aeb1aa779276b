// Receiving the server's table: a stream of Server document rows in blocks, written by the
// peer's block writer, read by the client over a socket pair into the server's table. The baseline
// is zlib inflating the same packed blocks and nothing else.
#include "BenchSupport.h"
#include "PeerChannel.h"
#include "TableStreamWriter.h"
#include "link/Codecs.h"
#include "link/ServerConversation.h"
#include "link/WireDate.h"
#include "platform/AnsiCodePage.h"
#include "recon/ComparisonTables.h"

#include <sys/socket.h>
#include <thread>
#include <zlib.h>

namespace {

struct PackedStream {
    std::vector<QByteArray> packed;
    std::vector<qsizetype> unpackedSizes;
};

PackedStream makeStream(int rowCount, int rowsPerBlock) {
    const bench::DocumentShape shape;
    std::mt19937 random(7);
    TableStreamWriter writer(DocumentColumns(), rowsPerBlock);
    PackedStream stream;
    auto pack = [&] {
        const QByteArray text = ToAnsi(writer.takeBlock());
        stream.unpackedSizes.push_back(text.size());
        stream.packed.push_back(DeflateBytes(text, CompressionLevel::Default));
    };
    std::vector<WireValue> row(9);
    for (int i = 0; i < rowCount; ++i) {
        if (writer.blockFull())
            pack();
        row[0] = QString::number(i + 1);
        row[1] = QStringLiteral("E");
        row[2] = shape.conceptOf(int(random() % 40));
        row[3] = bench::DocumentShape::folio(i);
        row[4] = DaySerialText(QDate(2024, 1, 1).addDays(random() % 366));
        row[5] = random() % 20 == 0 ? QStringLiteral("C") : QStringLiteral("N");
        row[6] = shape.warehouses[int(random() % 8)];
        row[7] = QString::number(1 + random() % 12);
        row[8] = WireAmountText(qint64(random() % 100000000) * 100, u'.');
        writer.addRow(row);
    }
    pack();
    return stream;
}

double inflateAll(const PackedStream& stream) {
    const double start = bench::threadSeconds();
    std::vector<Bytef> out;
    for (size_t i = 0; i < stream.packed.size(); ++i) {
        out.resize(size_t(stream.unpackedSizes[i]));
        uLongf length = uLongf(out.size());
        const QByteArray& in = stream.packed[i];
        if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(in.constData()),
                       uLong(in.size())) != Z_OK)
            throw std::runtime_error("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    return bench::threadSeconds() - start;
}

double receiveAll(const PackedStream& stream, MemTable& srv) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        throw std::runtime_error("socketpair failed");
    std::thread peer([&stream, fd = pair[1]] {
        TcpSocket socket;
        socket.adopt(fd);
        for (size_t i = 0; i < stream.packed.size(); ++i) {
            const bool last = i + 1 == stream.packed.size();
            socket.SendString(TableBlockBytes(stream.packed[i], last));
            if (!last && socket.RecvBufferStr(4, 20000).size() != 4)
                return;
        }
    });
    bench::SilentUserInterface ui;
    ServerConversation conversation(ui);
    conversation.socket().adopt(pair[0]);
    conversation.openWithoutHandshake();
    conversation.readTimeoutMs = 20000;
    // The receiving thread's own time: the peer's sending, on its own thread, is not the
    // client's cost, and a busy machine's waits are not either.
    const double start = bench::threadSeconds();
    conversation.ReceiveTable(srv);
    const double seconds = bench::threadSeconds() - start;
    peer.join();
    conversation.socket().CloseSocket();
    if (ui.boxes)
        throw std::runtime_error(ui.last.toStdString());
    return seconds;
}

void BM_ReceiveTable(benchmark::State& state) {
    const int rowCount = bench::rows(1000000, 5000);
    const int perBlock = bench::smoke() ? 1000 : 10000;
    const PackedStream stream = makeStream(rowCount, perBlock);
    for (auto _ : state) {
        double figure = 1e9, baseline = 1e9;
        // Best of a few rounds each, interleaved, to keep a busy machine's noise out.
        for (int round = 0; round < 3; ++round) {
            baseline = std::min(baseline, inflateAll(stream));
            auto srv = MakeServerTable();
            figure = std::min(figure, receiveAll(stream, *srv));
            if (srv->recordCount() != rowCount)
                state.SkipWithError("rows lost on the way");
        }
        bench::report(state, figure, baseline);
    }
    state.counters["rows"] = rowCount;
}

} // namespace

BENCHMARK(BM_ReceiveTable)->Unit(benchmark::kMillisecond)->Iterations(1);

ZELMA_BENCHMARK_MAIN()
