/*
 * Reads the peer's configuration file into a PeerConfig or raises a PeerConfigError that says
 * where the fault is. LoadPeerConfig checks the file's type and permissions, decodes it and hands
 * the text on to a Parser, which takes it line by line. Settings before the first section go to
 * the whole peer, later ones to the branch whose section was opened last. Required settings and
 * clashing secrets are checked only after the last line, since sections and keys may come in any
 * order within their place.
 */
#include "PeerConfig.h"

#include "platform/FileFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringConverter>

namespace {

// Meant for one text: the configuration, the current section and the keys seen build up in the
// members and are not reset by parse.
class Parser {
public:
    Parser(const QString& fileName, const QString& baseDir)
        : mFileName(fileName), mBaseDir(baseDir) {}

    PeerConfig parse(const QString& text) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            mLine = i + 1;
            // Trimming also removes the CR of a CR LF line end and any indentation, so the tests
            // in parseLine see the first real character.
            parseLine(lines[i].trimmed());
        }
        // Zero means that no single line is at fault, and fail then names the file alone.
        mLine = 0;
        finish();
        return mConfig;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        // With a line number the message reads like "peer.conf:12: ...". All three values go into
        // one arg call, so a "%1" inside the file name or the text is not replaced in turn.
        if (mLine > 0)
            throw PeerConfigError(
                QStringLiteral("%1:%2: %3").arg(mFileName, QString::number(mLine), what));
        throw PeerConfigError(QStringLiteral("%1: %2").arg(mFileName, what));
    }

    void parseLine(const QString& line) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            return;
        if (line.startsWith(QLatin1Char('['))) {
            parseSection(line);
            return;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Refuses a line without "=" (-1) and one with nothing before it (0). The message does not
        // repeat the line.
        if (eq <= 0)
            fail(QStringLiteral("expected \"key = value\", a [section] or a comment"));
        const QString key = line.left(eq).trimmed().toLower();
        // Only the first "=" separates, so "database_password = a=b" gives "a=b". A "#" after the
        // value does not start a comment but belongs to the value.
        const QString value = line.mid(eq + 1).trimmed();
        // The key is already in lower case, so "Port" and "port" count as the same setting given
        // twice.
        if (!mKeysSeen.contains(key)) {
            mKeysSeen.insert(key);
        } else {
            fail(QStringLiteral("\"%1\" given twice in the same section").arg(key));
        }
        // Nothing sets mBranch back to -1, so top settings must all stand before the first
        // section.
        if (mBranch >= 0)
            setBranchKey(key, value);
        else
            setTopKey(key, value);
    }

    void parseSection(const QString& line) {
        static const QRegularExpression section(
            QStringLiteral(R"(^\[\s*branch\s+([A-Za-z0-9_-]{1,30})\s*\]$)"));
        const QRegularExpressionMatch m = section.match(line);
        if (!m.hasMatch())
            fail(QStringLiteral("expected a section \"[branch ID]\" with an ID of letters, "
                                "digits, \"_\" or \"-\" (at most 30)"));
        const QString id = m.captured(1);
        // The comparison is case-sensitive: "North" and "north" are two branches.
        for (const BranchSettings& b : mConfig.branches)
            if (b.id == id)
                fail(QStringLiteral("branch %1 is configured twice").arg(id));
        mConfig.branches.push_back(BranchSettings{id, {}, {}, u'.'});
        mBranch = int(mConfig.branches.size()) - 1;
        // Grows in step with mConfig.branches, so that finish can find a section's line by the
        // branch's index.
        mBranchLines.push_back(mLine);
        // Each section starts afresh; otherwise the second branch could not have its own
        // "database" or "secret".
        mKeysSeen.clear();
    }

    int number(const QString& key, const QString& value, int min, int max) const {
        bool ok = false;
        // Text that is no number or does not fit an int clears ok, so it fails like a value
        // outside the range, both ends of which are allowed.
        const int n = value.toInt(&ok);
        if (!ok || n < min || n > max)
            fail(QStringLiteral("\"%1\" must be a whole number from %2 to %3, not \"%4\"")
                     .arg(key, QString::number(min), QString::number(max), value));
        return n;
    }

    QString path(const QString& key, const QString& value) const {
        if (value.isEmpty())
            fail(QStringLiteral("\"%1\" needs a path").arg(key));
        // An absolute path ignores mBaseDir. With a base of /etc/peer, "../data/a.fdb" becomes
        // /etc/data/a.fdb.
        return QDir::cleanPath(QDir(mBaseDir).absoluteFilePath(value));
    }

    void setTopKey(const QString& key, const QString& value) {
        if (key == u"address") {
            if (value.isEmpty())
                fail(QStringLiteral("\"address\" needs an IPv4 address"));
            mConfig.address = value;
        } else if (key == u"port") {
            mConfig.port = number(key, value, 0, 65535);
        } else if (key == u"block_size") {
            mConfig.blockSize = number(key, value, 1, 1000000);
        } else if (key == u"idle_timeout") {
            // Given in seconds and kept in milliseconds; the largest, 86400, becomes 86400000 and
            // still fits an int.
            mConfig.idleTimeoutMs = number(key, value, 1, 86400) * 1000;
        } else if (key == u"ping_interval") {
            mConfig.pingIntervalMs = number(key, value, 0, 3600) * 1000;
        } else if (key == u"requests_database") {
            mConfig.requestsDatabase = path(key, value);
        } else if (key == u"database_server") {
            // The login settings may be empty; an empty server name selects the embedded engine.
            mConfig.databaseLogin.server = value;
        } else if (key == u"database_user") {
            mConfig.databaseLogin.user = value;
        } else if (key == u"database_password") {
            mConfig.databaseLogin.password = value;
        } else if (key == u"database_role") {
            mConfig.databaseLogin.role = value;
        } else {
            fail(QStringLiteral("unknown setting \"%1\" (known: address, port, block_size, "
                                "idle_timeout, ping_interval, requests_database, "
                                "database_server, database_user, database_password, "
                                "database_role)")
                     .arg(key));
        }
    }

    // Looked up by index at each use, because a push_back may move the branches in memory and
    // leave a kept reference dangling.
    BranchSettings& branch() { return mConfig.branches[size_t(mBranch)]; }

    void setBranchKey(const QString& key, const QString& value) {
        if (key == u"database") {
            branch().databasePath = path(key, value);
        } else if (key == u"secret") {
            if (value.isEmpty())
                fail(QStringLiteral("the secret of branch %1 is empty").arg(branch().id));
            branch().secret = value;
        } else if (key == u"decimal_separator") {
            if (value != u"." && value != u",")
                fail(QStringLiteral("\"decimal_separator\" must be \".\" or \",\", not \"%1\"")
                         .arg(value));
            branch().decimalSeparator = value.front();
        } else {
            fail(QStringLiteral("unknown setting \"%1\" in a branch section (known: database, "
                                "secret, decimal_separator)")
                     .arg(key));
        }
    }

    void finish() {
        if (mConfig.requestsDatabase.isEmpty())
            fail(QStringLiteral("\"requests_database\" is missing"));
        if (mConfig.branches.empty())
            fail(QStringLiteral("no [branch ID] section"));
        for (size_t i = 0; i < mConfig.branches.size(); ++i) {
            const BranchSettings& b = mConfig.branches[i];
            // Faults found from here on are reported at the line of the branch's section header.
            mLine = mBranchLines[i];
            if (b.databasePath.isEmpty())
                fail(QStringLiteral("branch %1 has no \"database\"").arg(b.id));
            if (b.secret.isEmpty())
                fail(QStringLiteral("branch %1 has no \"secret\"").arg(b.id));
            // The token carries only the secret, so it alone says which branch is calling.
            for (size_t j = 0; j < i; ++j)
                if (mConfig.branches[j].secret == b.secret)
                    fail(QStringLiteral("branches %1 and %2 have the same secret")
                             .arg(mConfig.branches[j].id, b.id));
        }
        // Back to no particular line once the branches are done.
        mLine = 0;
    }

    QString mFileName;
    QString mBaseDir;
    int mLine = 0;
    PeerConfig mConfig;
    int mBranch = -1; // index of the section being read
    std::vector<int> mBranchLines;
    QSet<QString> mKeysSeen;
};

} // namespace

// The pointer leads into the branches vector, so it holds only while this PeerConfig lives and its
// branches are not changed. An unknown ID gives nullptr.
const BranchSettings* PeerConfig::findBranch(const QString& id) const {
    for (const BranchSettings& b : branches)
        if (b.id == id)
            return &b;
    return nullptr;
}

PeerConfig ParsePeerConfig(const QString& text, const QString& fileName, const QString& baseDir) {
    Parser parser(fileName, baseDir);
    return parser.parse(text);
}

PeerConfig LoadPeerConfig(const QString& path) {
    // These checks come before the open, so a missing, irregular or too widely readable file is
    // refused without reading its content.
    const FileFacts facts = StatFile(path);
    if (!facts.exists)
        throw PeerConfigError(QStringLiteral("%1: the configuration file does not exist or "
                                             "cannot be read")
                                  .arg(path));
    if (!facts.regular)
        throw PeerConfigError(QStringLiteral("%1: not a regular file").arg(path));
    if (facts.othersMayRead)
        throw PeerConfigError(
            QStringLiteral("%1: the file holds the branches' secrets and must be readable by "
                           "its owner only (chmod 600 %1)")
                .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PeerConfigError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so the type must be spelled out
    // here: with auto, hasError would be asked before anything was decoded.
    const QString text = toUtf16(bytes);
    if (toUtf16.hasError())
        throw PeerConfigError(QStringLiteral("%1: the file is not UTF-8 text").arg(path));
    // Relative paths in the file start from its own directory, not from the one the process was
    // started in.
    return ParsePeerConfig(text, path, QFileInfo(path).absolutePath());
}
