// Writes the seed corpora of the harnesses into the folder given (normally fuzz/corpus):
// well-formed inputs of every shape each reader takes, made with the same code that writes
// them for real, plus a few broken ones that reach the error paths.
#include "PeerChannel.h"
#include "TableStreamWriter.h"
#include "link/Codecs.h"
#include "link/HandshakeTexts.h"
#include "platform/AnsiCodePage.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstdio>

namespace {

// main must set this before the first call of seed, which puts each file at root/harness/name.
QString root;

// Truncates a file of the same name, so a second run replaces its own seeds and leaves other files
// in the folder alone. A file that can't be opened ends the program with 1.
void seed(const char* harness, const char* name, const QByteArray& bytes) {
    const QString folder = root + u'/' + QString::fromLatin1(harness);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QString::fromLatin1(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    file.write(bytes);
}

QByteArray ansi(const QString& text) {
    return ToAnsi(text);
}

QByteArray line(const QByteArray& text) {
    return text + "\r\n";
}

// A command with its parameter lines, as the client sends it.
QByteArray command(const QByteArray& word, const QStringList& lines) {
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    // The length line counts the bytes after packing and encoding, not the characters of the text.
    // Nothing follows the body, so the next command's word starts right behind its last byte.
    const QByteArray wire = ansi(EncodeText(CompressText(text, CompressionLevel::Maximum)));
    return line(word) + line(QByteArray::number(wire.size())) + wire;
}

// Deflated bytes without the text encoding that command adds; TableBlockBytes puts the framing
// around them.
QByteArray packed(const QString& text) {
    return DeflateBytes(ansi(text), CompressionLevel::Maximum);
}

// The order of these nine values must match DocumentColumns, whose definitions head the stream
// they are written into.
std::vector<WireValue> document(int id, const QString& folio) {
    return {QString::number(id),
            QStringLiteral("E"),
            QStringLiteral("Entrada al almacén"),
            folio,
            QStringLiteral("45422"),
            QStringLiteral("N"),
            QStringLiteral("Almacén general"),
            QStringLiteral("3"),
            WireAmountText(1234500, u'.')};
}

// A table stream of the given documents in blocks of rowsPerBlock rows.
QByteArray tableStream(int documents, int rowsPerBlock, int pings) {
    QByteArray bytes;
    for (int i = 0; i < pings; ++i)
        bytes += line("PING");
    // Without documents the writer isn't used: two pings and no rows give PING, PING and the
    // closing line.
    if (documents == 0)
        return bytes + line("<FF>");
    TableStreamWriter writer(DocumentColumns(), rowsPerBlock);
    for (int i = 1; i <= documents; ++i) {
        // Checked before a row is added, so a block goes out only when another row is coming and
        // the last one is never empty. Seven documents by three leave before rows 4 and 7, making
        // blocks of 3, 3 and 1.
        if (writer.blockFull())
            bytes += TableBlockBytes(packed(writer.takeBlock()), false);
        std::vector<WireValue> row = document(i, QStringLiteral("F%1").arg(i, 6, 10, QChar(u'0')));
        // Documents 2 and 3 carry the odd values, a null and a control character inside the folio,
        // so a stream needs at least three documents to hold both.
        if (i == 2)
            row[6] = std::nullopt;
        if (i == 3)
            row[3] = QStringLiteral("A") + QChar(0x02) + QStringLiteral("B");
        writer.addRow(row);
    }
    return bytes + TableBlockBytes(packed(writer.takeBlock()), true);
}

void codecSeeds() {
    // Lengths 0 to 3 cover the remainders of base64's three-byte groups; 57 bytes fill exactly 76
    // characters there, and 58 spill over to 80.
    const QStringList texts = {QString(),
                               QStringLiteral("a"),
                               QStringLiteral("ab"),
                               QStringLiteral("abc"),
                               QStringLiteral("ñandú"),
                               QString(57, u'x'),
                               QString(58, u'y'),
                               QStringLiteral("ok\r\nsegunda línea\r\n")};
    int n = 0;
    for (const QString& t : texts) {
        // The number is the text's place in the list, so a text inserted in the middle renames the
        // seeds after it.
        const QByteArray name = "text" + QByteArray::number(n++);
        seed("decode_text", name.constData(), ansi(EncodeText(t)));
        seed("decompress_text", name.constData(), ansi(CompressText(t, CompressionLevel::Maximum)));
        seed("unscramble", name.constData(), ansi(ScrambleText(t)));
        seed("unscramble", (name + "-simple").constData(), ansi(ScrambleSimple(t, 3)));
    }
    seed("decode_text", "plain-base64", "YWJjZA==");
    seed("decode_text", "packed-block",
         ansi(EncodeText(CompressText(QStringLiteral("ok\r\n"), CompressionLevel::Maximum))));
    const QByteArray whole = ansi(CompressText(QString(300, u'z'), CompressionLevel::Maximum));
    // Half a stream is no error to the decompress_text harness, which expects a prefix of the text
    // from it.
    seed("decompress_text", "cut-short", whole.left(whole.size() / 2));
    QByteArray corrupt = whole;
    // A zlib stream ends with its checksum, so changing the last byte leaves the packed data whole
    // and only the final comparison fails.
    corrupt[corrupt.size() - 1] = char(corrupt[corrupt.size() - 1] ^ 0x55);
    seed("decompress_text", "bad-checksum", corrupt);
    seed("decompress_text", "not-zlib", "hola mundo");
    seed("unscramble", "setting-value", ansi(HandshakeSettingValue(QStringLiteral("secreto"))));
}

void replySeeds() {
    const auto reply = [](const QString& text) { return ReplyBytes(text); };
    seed("read_block", "admitted", reply(HandshakeExpectedAnswer()));
    seed("read_block", "two-lines", reply(QStringLiteral("ok\r\nsegunda")));
    // The second reply is already waiting when the first is read, so a reader that takes too much
    // would eat into it.
    seed("read_block", "two-replies", reply(QStringLiteral("uno")) + reply(QStringLiteral("dos")));
    seed("read_block", "empty-block", line("MSG") + line("0"));
    seed("read_block", "lower-case", line("msg") + line("3") + "abc");
    // The length counts the lone CR: a, b, CR, c and d make five.
    seed("read_block", "cr-inside", line("MSG") + line("5") + "ab\rcd");
    seed("read_block", "bad-zlib",
         line("MSG") + line("9") + ansi(EncodeText(QStringLiteral("no es zlib"))).left(9));
    // The largest signed 32-bit length, with three bytes behind it.
    seed("read_block", "huge-length", line("MSG") + line("2147483647") + "abc");
    // The body has twelve bytes, so a reader that took just the leading digits of 12a would find a
    // complete block.
    seed("read_block", "letters-length", line("MSG") + line("12a") + "abcdefghijkl");
}

void tableSeeds() {
    seed("receive_table", "pings-empty", tableStream(0, 3, 2));
    seed("receive_table", "one-block", tableStream(2, 3, 0));
    seed("receive_table", "three-blocks", tableStream(7, 3, 1));
    const QByteArray stream = tableStream(5, 2, 0);
    // Cut by bytes, not by blocks, out of a stream of 2, 2 and 1 rows.
    seed("receive_table", "broken-off", stream.left(stream.size() * 2 / 3));
    const QString defs = DefinitionsText(DocumentColumns());
    // Real definitions followed by hand-written values: 1, an empty one and x, each closed by the
    // bytes 0x02 and 0x01.
    seed("receive_table", "bad-date",
         TableBlockBytes(packed(defs + QStringLiteral("1\x02\x01") + QChar(0x02) + QChar(0x01) +
                                QStringLiteral("x\x02\x01")),
                         true));
    // The first block is well formed and not marked last, so the reader goes on to the second,
    // whose length is a word.
    seed("receive_table", "letters-length",
         TableBlockBytes(packed(defs), false) + line("dos") + "xx" + line("FF"));
}

void configSeeds() {
    // The section and both keys are the ones the ini_file harness looks up.
    seed("ini_file", "client",
         "[trelvo_cliente]\r\nconexion=Local\r\ndb_empresa=\"EMPRESA\"\r\n[otra]\r\nx=1\r\n");
    const QString wide = QStringLiteral("[Trelvo_Cliente]\r\n Conexion = Red \r\n");
    // The byte order mark FF FE announces UTF-16 with the low byte first, the order in which the
    // loop appends each character.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar ch : wide) {
        utf16.append(char(ch.unicode() & 0xFF));
        utf16.append(char(ch.unicode() >> 8));
    }
    seed("ini_file", "utf16", utf16);
    // The literal is split before the last letter because a hex escape takes every hex digit that
    // follows, and a is one.
    seed("ini_file", "ansi",
         "[trelvo_cliente]\nconexion=Compa\xF1\xED"
         "a\n");

    // One export with a key without values, escaped quotes and backslashes, a hex value continued
    // on the next line and a key marked for deletion. The program_data seed below reuses it.
    const QByteArray reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones]\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Local]\r\n"
                           "\"Protocolo\"=dword:00000000\r\n"
                           "\"Nombre del servidor\"=\"servidor\\\\datos \\\"uno\\\"\"\r\n"
                           "\"Directorio de datos\"=\"C:\\\\Microsip datos\\\\\"\r\n"
                           "\"Binario\"=hex:01,02,\\\r\n  03\r\n"
                           "\"Ampliado\"=hex(2):43,00,3a,00,00,00\r\n"
                           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Otro]\r\n";
    seed("registry_file", "export5", reg);
    seed("registry_file", "regedit4",
         "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsip\\Conexiones\\Red]\r\n"
         "\"Protocolo\"=dword:00000001\r\n@=\"predeterminado\"\r\n");

    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ProgramData><LocalMachine><Software>"
        "<Microsip><Conexiones><Local><Nombre_del_servidor>srv:3050</Nombre_del_servidor>"
        "<Directorio_de_datos>/datos/</Directorio_de_datos><Protocolo>0</Protocolo></Local>"
        "<_Otra_><Protocolo>1</Protocolo></_Otra_></Conexiones></Microsip></Software>"
        "</LocalMachine></ProgramData>\r\n";
    seed("program_data", "xml-only", xml);
    // Two files travel in one input, with the marker line between them.
    seed("program_data", "xml-and-registry", xml + "\n--registry--\n" + reg);
    seed("program_data", "broken-xml", "<ProgramData><LocalMachine>");
}

void peerSeeds() {
    const QString token = BuildHandshakeToken(HandshakeSettingValue(QStringLiteral("secreto")));
    // Every peer seed opens with this handshake, so the command behind it is what sets them apart.
    const QByteArray handshake = command(
        ansi(HandshakeCommandWord()),
        {QStringLiteral("20/05/2024 10:11:12"), token, QStringLiteral("     Trelvo [1.0.0.1]"),
         QStringLiteral("Usr Windows [cajera]"), QStringLiteral("     Equipo [CAJA1]"),
         QStringLiteral("   IP local [10.0.0.7]"), QStringLiteral("     WinVer [Debian]")});
    // The second parameter is encoded by itself first, then packed and encoded again with the
    // other lines by command.
    const QByteArray zelma = command(
        "ZELMA", {QStringLiteral("7"), EncodeText(QStringLiteral("7,8")), QStringLiteral("45413"),
                  QStringLiteral("45432.5"), QStringLiteral("Quorel")});
    const QByteArray inv = command("INV-ID", {QStringLiteral("1234")});
    // The explicit size keeps the zero bytes: without it the array would end at the first one,
    // with 5 bytes instead of 8.
    const QByteArray ack("CC\r\n\x10\x00\x00\x00", 8);
    seed("peer_commands", "search", handshake + zelma + line("FIN"));
    seed("peer_commands", "replication", handshake + inv + inv + line("FIN"));
    seed("peer_commands", "acknowledged", handshake + zelma + ack + line("FIN"));
    // Promises 99999999 bytes and delivers one.
    seed("peer_commands", "bad-length", handshake + line("ZELMA") + line("99999999") + "x");
    seed("peer_commands", "unknown", handshake + line("HOLA"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // The same default as PinFuzzLocale, set before any seed text is made.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    root = QString::fromLocal8Bit(argv[1]);
    codecSeeds();
    replySeeds();
    tableSeeds();
    configSeeds();
    peerSeeds();
    return 0;
}
