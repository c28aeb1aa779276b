/*
 * Checks how peer settings text becomes a PeerConfig and how a settings file on disk is admitted.
 * The text cases go through parse, which fixes the file name and the base folder, and errorOf
 * turns a thrown PeerConfigError into its message so that the malformed inputs fit in one table.
 * The disk cases write a file into a temporary directory, close it, set its permissions and then
 * call LoadPeerConfig. The last case cuts the example out of the README and parses it, so a change
 * of the settings format has to be made there too.
 */
#include "PeerConfig.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The two sections differ in form on purpose of the checks below: the second has extra spaces in
// its header, a comment line and no spaces around the equals sign, yet must read like the first.
// The password and the first secret hold inner spaces, which have to survive.
const QString kValid = QStringLiteral(R"(# peer settings
port = 0
address = 127.0.0.2
block_size = 7
idle_timeout = 2
ping_interval = 0
requests_database = data/requests.fdb
database_server = 127.0.0.1/3050
database_user = EXP_SYNC_USER
database_password = la clave
database_role = USUARIO_MICROSIP

[branch 12]
database = /srv/copies/b12.fdb
secret = uno dos tres

[ branch  S-7 ]
; a comment inside a section
database=b7.fdb
secret=ñandú
decimal_separator = ,
)");

// The second argument is the name that error messages begin with, as in "peer.ini:2:". The third
// is the folder that relative paths are joined to, so "b7.fdb" becomes "/etc/peer/b7.fdb".
PeerConfig parse(const QString& text) {
    return ParsePeerConfig(text, QStringLiteral("peer.ini"), QStringLiteral("/etc/peer"));
}

// Accepted text gives "<accepted>", which contains none of the fragments expected below, so a
// malformed case that slips through fails its check. An exception of another type is not caught
// here and fails the test by itself.
QString errorOf(const QString& text) {
    try {
        parse(text);
    } catch (const PeerConfigError& e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

TEST(PeerConfig, ReadsTopSettingsAndBranches) {
    const PeerConfig c = parse(kValid);
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.address, u"127.0.0.2");
    EXPECT_EQ(c.blockSize, 7);
    // The setting is in seconds and the field in milliseconds: 2 becomes 2000.
    EXPECT_EQ(c.idleTimeoutMs, 2000);
    EXPECT_EQ(c.pingIntervalMs, 0);
    EXPECT_EQ(c.requestsDatabase, u"/etc/peer/data/requests.fdb");
    EXPECT_EQ(c.databaseLogin.server, u"127.0.0.1/3050");
    EXPECT_EQ(c.databaseLogin.user, u"EXP_SYNC_USER");
    EXPECT_EQ(c.databaseLogin.password, u"la clave");
    EXPECT_EQ(c.databaseLogin.role, u"USUARIO_MICROSIP");
    // An ASSERT, because the indexed reads below would run out of range with fewer than two
    // branches.
    ASSERT_EQ(c.branches.size(), 2u);
    EXPECT_EQ(c.branches[0].id, u"12");
    // An absolute path is kept as written; the relative one of the second branch is joined to the
    // base folder.
    EXPECT_EQ(c.branches[0].databasePath, u"/srv/copies/b12.fdb");
    EXPECT_EQ(c.branches[0].secret, u"uno dos tres");
    EXPECT_EQ(c.branches[1].id, u"S-7");
    EXPECT_EQ(c.branches[1].databasePath, u"/etc/peer/b7.fdb");
    EXPECT_EQ(c.branches[1].secret, QStringLiteral("ñandú"));
    // The separator belongs to a branch: this one does not set it and gets the point, while the
    // other asks for a comma.
    EXPECT_EQ(c.branches[0].decimalSeparator, u'.');
    EXPECT_EQ(c.branches[1].decimalSeparator, u',');
    ASSERT_NE(c.findBranch(QStringLiteral("S-7")), nullptr);
    // The lookup distinguishes case, and an unknown id gives a null pointer instead of an
    // exception.
    EXPECT_EQ(c.findBranch(QStringLiteral("s-7")), nullptr);
}

TEST(PeerConfig, DefaultsWhenOnlyTheRequiredAreGiven) {
    const PeerConfig c =
        parse(QStringLiteral("requests_database=/r.fdb\n[branch 1]\ndatabase=/a.fdb\nsecret=x\n"));
    EXPECT_EQ(c.address, u"127.0.0.1");
    EXPECT_EQ(c.port, 4445);
    // Three minutes in milliseconds.
    EXPECT_EQ(c.idleTimeoutMs, 180000);
    // The default block size may change without touching this test, as long as it stays positive.
    EXPECT_GT(c.blockSize, 0);
    // The embedded engine.
    EXPECT_EQ(c.databaseLogin.server, QString());
}

// Puts one fault into otherwise complete settings per row, so that the message can be traced to
// that fault.
TEST(PeerConfig, MalformedFilesNameTheFault) {
    const QString branch = QStringLiteral("[branch 1]\ndatabase=/a.fdb\nsecret=x\n");
    const QString top = QStringLiteral("requests_database=/r.fdb\n");
    struct Case {
        QString text;
        QString expected; // a part of the message
    } cases[] = {
        {top + QStringLiteral("port = 70000\n") + branch, QStringLiteral("peer.ini:2: \"port\"")},
        {top + QStringLiteral("port = 44x\n") + branch, QStringLiteral("\"port\" must be")},
        {top + QStringLiteral("block_size = 0\n") + branch, QStringLiteral("\"block_size\"")},
        {top + QStringLiteral("idle_timeout = -1\n") + branch, QStringLiteral("\"idle_timeout\"")},
        {top + QStringLiteral("colour = red\n") + branch, QStringLiteral("unknown setting")},
        {top + QStringLiteral("just words\n") + branch, QStringLiteral("peer.ini:2: expected")},
        {top + QStringLiteral("[sucursal 1]\n"), QStringLiteral("[branch ID]")},
        {top + QStringLiteral("[branch a b]\n"), QStringLiteral("[branch ID]")},
        {top + QStringLiteral("[branch 1]\nsecret=x\n"), QStringLiteral("has no \"database\"")},
        {top + QStringLiteral("[branch 1]\ndatabase=/a.fdb\n"), QStringLiteral("no \"secret\"")},
        {top + QStringLiteral("[branch 1]\ndatabase=/a.fdb\nsecret=\n"),
         QStringLiteral("secret of branch 1 is empty")},
        {top + QStringLiteral("[branch 1]\nfolder=/a\n"), QStringLiteral("in a branch section")},
        {top + branch + QStringLiteral("decimal_separator = ;\n"),
         QStringLiteral("peer.ini:5: \"decimal_separator\" must be \".\" or \",\", not \";\"")},
        {top + branch + QStringLiteral("decimal_separator =\n"),
         QStringLiteral("\"decimal_separator\" must be")},
        {top + QStringLiteral("decimal_separator = ,\n") + branch,
         QStringLiteral("unknown setting")},
        {top + branch + branch, QStringLiteral("branch 1 is configured twice")},
        {top + branch + QStringLiteral("[branch 2]\ndatabase=/b.fdb\nsecret=x\n"),
         QStringLiteral("branches 1 and 2 have the same secret")},
        {top + QStringLiteral("port=1\nport=2\n") + branch, QStringLiteral("given twice")},
        {branch, QStringLiteral("\"requests_database\" is missing")},
        {top, QStringLiteral("no [branch ID] section")},
        {QString(), QStringLiteral("is missing")},
    };
    // The second errorOf call sits in the failure output, which gtest evaluates only when the
    // check fails.
    for (const Case& c : cases)
        EXPECT_TRUE(errorOf(c.text).contains(c.expected))
            << c.text.toStdString() << " -> " << errorOf(c.text).toStdString();
}

TEST(PeerConfig, FileMustBeReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = TestTempPath(dir, QStringLiteral("peer.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kValid.toUtf8());
    // Closing flushes QFile's buffer; the load further down would otherwise find an incomplete
    // file.
    file.close();

    // Read access for the group is enough to be refused, even without write access or access for
    // others.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup));
    try {
        LoadPeerConfig(path);
        FAIL() << "a file that the group may read was accepted";
    } catch (const PeerConfigError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("readable by its owner only")));
        // The refusal must not quote the content of the file, which holds the secrets.
        EXPECT_FALSE(e.message().contains(QStringLiteral("uno dos tres")));
    }

    // The same bytes are loaded again with nothing but the mode changed, which pins the refusal
    // above on the permissions.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const PeerConfig c = LoadPeerConfig(path);
    // For a loaded file the base of relative paths is the directory the file lies in.
    EXPECT_EQ(c.requestsDatabase, dir.filePath(QStringLiteral("data/requests.fdb")));
    EXPECT_EQ(c.branches.at(1).secret, QStringLiteral("ñandú"));
}

TEST(PeerConfig, MissingOrNonTextFile) {
    QTemporaryDir dir;
    EXPECT_THROW(LoadPeerConfig(dir.filePath(QStringLiteral("none.ini"))), PeerConfigError);
    // A directory exists and has a path, but must be refused like a missing file.
    EXPECT_THROW(LoadPeerConfig(dir.path()), PeerConfigError);

    const QString path = TestTempPath(dir, QStringLiteral("latin1.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Byte F1 is ñ in Latin-1. In UTF-8 it opens a four-byte sequence, and the line end that
    // follows cannot continue it, so the text is invalid. The rest is a complete configuration.
    file.write("requests_database=/r.fdb\n[branch 1]\ndatabase=/a.fdb\nsecret=\xf1\n");
    file.close();
    // With the owner's access alone, the encoding is the one thing left to refuse.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_THROW(LoadPeerConfig(path), PeerConfigError);
}

TEST(PeerConfig, TheReadmeExampleParses) {
    // ZELMA_SOURCE_DIR has to be a string literal defined by the build, since it is joined to the
    // file name at compile time.
    QFile readme(QStringLiteral(ZELMA_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("## Replication server peer"));
    ASSERT_GE(section, 0);
    // The example is the indented block that starts with the address's comment.
    const qsizetype start = text.indexOf(QStringLiteral("    # IPv4 address"), section);
    ASSERT_GT(start, section);
    QStringList example;
    // A blank line belongs to the example; the first other line without the four-space indent ends
    // it.
    for (const QString& line : text.mid(start).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("    ")))
            break;
        // Removes the indent. On an empty line mid(4) gives an empty string, so the line count is
        // kept.
        example << line.mid(4);
    }
    const PeerConfig c = parse(example.join(QLatin1Char('\n')));
    EXPECT_EQ(c.address, u"127.0.0.1");
    EXPECT_EQ(c.port, 4445);
    EXPECT_EQ(c.blockSize, 500);
    EXPECT_EQ(c.pingIntervalMs, 30000);
    ASSERT_EQ(c.branches.size(), 1u);
    EXPECT_EQ(c.branches[0].databasePath, u"/etc/peer/copies/b12.fdb");
    EXPECT_EQ(c.branches[0].secret, u"the branch's secret");
    EXPECT_EQ(c.branches[0].decimalSeparator, u',');
}
