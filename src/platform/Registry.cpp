/*
 * Reads HKEY_LOCAL_MACHINE either from the system's own registry or from a tree built out of a
 * registry export file. Registry chooses the source and, for a file, has ExportParser fill the
 * tree; openKey then finds a key, whose readers decode the stored bytes. Both sources answer
 * through the same RegistryKey methods, which check the hive's system flag before they touch a
 * node. Names in the tree are matched by their case-folded form, while the spelling of the file is
 * kept for display. Unreadable or malformed files end in a ZelmaError.
 */
#include "platform/Registry.h"

#include "platform/AnsiCodePage.h"
#include "platform/PlatformSettings.h"
#include "platform/SystemRegistry.h"
#include "platform/TextFile.h"
#include "seams/Error.h"

#include <QFile>
#include <map>

namespace {

// Value types as Windows numbers them; hex(N) in an export file names one of these.
constexpr quint32 RegExpandSz = 2;
constexpr quint32 RegDword = 4;
constexpr quint32 RegMultiSz = 7;
constexpr quint32 RegSz = 1;

// The folded name is both the map key and the form used in comparisons, so a lookup in the tree's
// maps has to pass through here or it misses names written in another case.
QString fold(const QString& name) {
    return name.toCaseFolded();
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter, and an
// empty path gives an empty list.
QStringList splitPath(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

// Strings are kept as Windows keeps them, UTF-16LE with the closing NUL, so that reading any
// value as text behaves the same whatever its type.
QByteArray utf16Bytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar ch : text) {
        // Low byte first: "A" becomes 41 00, and the closing NUL adds 00 00.
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

} // namespace

// The layout of data follows from type: texts are UTF-16LE, a dword is four bytes with the lowest
// first, and other types hold the bytes as listed.
struct RegistryValue {
    QString name;
    quint32 type = 0;
    QByteArray data;
};

// Children are held by pointer, so a node keeps its address while siblings are added; the parser's
// mCurrent relies on that.
struct RegistryNode {
    QString name;
    std::map<QString, RegistryValue> values;                   // by folded name
    std::map<QString, std::unique_ptr<RegistryNode>> children; // by folded name

    const RegistryNode* child(const QString& childName) const {
        const auto it = children.find(fold(childName));
        return it == children.end() ? nullptr : it->second.get();
    }
    // The first spelling met is the one kept: a later line naming the same key in another case
    // reuses this node and does not rename it.
    RegistryNode* childOrNew(const QString& childName) {
        auto& slot = children[fold(childName)];
        if (!slot) {
            slot = std::make_unique<RegistryNode>();
            slot->name = childName;
        }
        return slot.get();
    }
};

// With system set, root stays empty and is not consulted.
struct RegistryHive {
    RegistryNode root;   // HKEY_LOCAL_MACHINE
    bool system = false; // the machine's own registry, asked at each read
};

namespace {

// Works in one pass, with mCurrent carrying the key of the last key line to the value lines below
// it. Lines take effect in file order: a repeated key adds to the existing one, a repeated value
// replaces the earlier one, and a removal affects only what was read before it. The source name
// and the hive are held by reference and must outlive the parser.
class ExportParser {
public:
    ExportParser(const QString& source, RegistryHive& hive) : mSource(source), mHive(hive) {}

    void parse(const QString& text) {
        QStringList lines = text.split(u'\n');
        for (QString& line : lines)
            if (line.endsWith(u'\r'))
                line.chop(1);
        const QString header = lines.value(0).trimmed();
        if (header == u"Windows Registry Editor Version 5.00")
            mUnicode = true;
        else if (header == u"REGEDIT4")
            mUnicode = false;
        else
            fail(1, QStringLiteral("falta el encabezado \"Windows Registry Editor Version 5.00\" "
                                   "o \"REGEDIT4\""));

        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Taken before wrapped lines are joined, so an error in a long value names the line
            // where the value starts.
            const int lineNumber = int(i + 1);
            QString line = lines[i].trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                keyLine(line, lineNumber);
                continue;
            }
            // Long values are wrapped over several lines, each but the last ending in "\".
            while (line.endsWith(u'\\') && i + 1 < lines.size()) {
                line.chop(1);
                // Advancing i here keeps the outer loop from reading the continuation as a line of
                // its own. For example, "hex:01,\" followed by an indented "02" becomes
                // "hex:01,02".
                line += lines[++i].trimmed();
            }
            valueLine(line, lineNumber);
        }
    }

private:
    [[noreturn]] void fail(int line, const QString& why) const {
        throw ZelmaError(QStringLiteral("El archivo de registro \"%1\" no es válido (línea %2): %3")
                             .arg(mSource)
                             .arg(line)
                             .arg(why));
    }

    void keyLine(const QString& line, int lineNumber) {
        // The last bracket counts, since a key name may contain one itself:
        // "[HKEY_LOCAL_MACHINE\A]B]" names the key "A]B".
        const qsizetype close = line.lastIndexOf(u']');
        if (close < 0 || !line.sliced(close + 1).trimmed().isEmpty())
            fail(lineNumber, QStringLiteral("la línea de clave no termina en \"]\""));
        QString path = line.sliced(1, close - 1);
        const bool remove = path.startsWith(u'-');
        if (remove)
            path.remove(0, 1);
        QStringList parts = splitPath(path);
        if (parts.isEmpty())
            fail(lineNumber, QStringLiteral("la clave no tiene nombre"));
        // Cleared before the root is checked, so that values under another root or below a removed
        // key are not stored in the previous key. mKeySeen separates those cases from a value that
        // comes before the first key line, which is an error.
        mCurrent = nullptr;
        mKeySeen = true;
        // Keys of the other roots are valid in the file but are not this registry's business.
        if (fold(parts.takeFirst()) != u"hkey_local_machine")
            return;
        if (remove) {
            removeKey(parts);
            return;
        }
        RegistryNode* node = &mHive.root;
        for (const QString& part : parts)
            node = node->childOrNew(part);
        mCurrent = node;
    }

    void removeKey(const QStringList& parts) {
        if (parts.isEmpty()) {
            // The root is part of the hive and cannot be erased from a parent, so it is emptied
            // instead.
            mHive.root.children.clear();
            mHive.root.values.clear();
            return;
        }
        RegistryNode* node = &mHive.root;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            // Looks up without creating: when a parent is missing there is nothing to remove, and
            // the tree must not gain empty keys.
            const auto it = node->children.find(fold(parts[i]));
            if (it == node->children.end())
                return;
            node = it->second.get();
        }
        // Erasing the entry frees the whole subtree; a name that is not there changes nothing.
        node->children.erase(fold(parts.last()));
    }

    // Reads a quoted text starting at pos (on the opening quote); pos ends past the closing one.
    QString quoted(const QString& line, qsizetype& pos, int lineNumber) const {
        QString text;
        for (++pos; pos < line.size(); ++pos) {
            const QChar ch = line[pos];
            if (ch == u'"') {
                ++pos;
                return text;
            }
            // The backslash takes the next character with it, so an escaped quote does not end the
            // text. "C:\\Datos" is read as "C:\Datos", while "\n" keeps both its characters.
            if (ch == u'\\' && pos + 1 < line.size()) {
                const QChar next = line[++pos];
                // Only these two are escaped by the editor; anything else stays as written.
                if (next != u'\\' && next != u'"')
                    text += u'\\';
                text += next;
                continue;
            }
            text += ch;
        }
        fail(lineNumber, QStringLiteral("falta la comilla de cierre"));
    }

    QByteArray hexBytes(const QString& list, int lineNumber) const {
        QByteArray bytes;
        // An empty list is a value without bytes. It has to be caught here, because splitting it
        // would give one empty item, which is refused below as it is between two commas.
        if (list.trimmed().isEmpty())
            return bytes;
        for (const QString& item : list.split(u',')) {
            const QString digits = item.trimmed();
            bool ok = false;
            const uint byte = digits.toUInt(&ok, 16);
            // The sign checks are needed because "+5" fits in two characters and toUInt accepts
            // it.
            if (!ok || digits.size() > 2 || digits.startsWith(u'+') || digits.startsWith(u'-'))
                fail(lineNumber, QStringLiteral("\"%1\" no es un byte hexadecimal").arg(digits));
            bytes.append(char(byte));
        }
        return bytes;
    }

    // Splits the line into name, "=" and data, and stores the result last. A malformed line is
    // therefore an error even under a key whose values are not kept.
    void valueLine(const QString& line, int lineNumber) {
        if (!mKeySeen)
            fail(lineNumber, QStringLiteral("valor antes de la primera clave"));
        qsizetype pos = 0;
        QString name;
        if (line.startsWith(u'@')) {
            pos = 1; // the key's default value has the empty name
        } else if (line.startsWith(u'"')) {
            name = quoted(line, pos, lineNumber);
        } else {
            fail(lineNumber, QStringLiteral("línea no reconocida"));
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            fail(lineNumber, QStringLiteral("falta \"=\" tras el nombre del valor"));
        ++pos;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;

        const QString data = line.sliced(pos);
        RegistryValue value;
        value.name = name;
        bool removeValue = false;
        if (data.startsWith(u'"')) {
            // The quote is read from the whole line, not from data, so the end position starts at
            // pos and counts in the same string.
            qsizetype end = pos;
            value.type = RegSz;
            value.data = utf16Bytes(quoted(line, end, lineNumber));
            if (!line.sliced(end).trimmed().isEmpty())
                fail(lineNumber, QStringLiteral("texto sobrante tras la comilla de cierre"));
        } else if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
            const QString digits = data.sliced(6).trimmed();
            bool ok = false;
            const uint number = digits.toUInt(&ok, 16);
            if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+') ||
                digits.startsWith(u'-'))
                fail(lineNumber, QStringLiteral("\"%1\" no es un dword hexadecimal").arg(digits));
            // Stored lowest byte first: "dword:0000012c" gives 2c 01 00 00, which readInteger
            // turns back into 300.
            value.type = RegDword;
            for (int shift = 0; shift < 32; shift += 8)
                value.data.append(char((number >> shift) & 0xFF));
        } else if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
            const qsizetype colon = data.indexOf(u':');
            if (colon < 0)
                fail(lineNumber, QStringLiteral("falta \":\" tras \"hex\""));
            const QString kind = data.first(colon);
            value.type = 3; // REG_BINARY
            // Plain "hex" stays binary; a longer word must have the form hex(N). In "hex(7)", six
            // characters long, one character is taken from position 4, "7". N is itself
            // hexadecimal, so "hex(b)" is type 11, and "hexa" fails because ok stays false.
            if (kind.size() > 3) {
                bool ok = false;
                if (kind[3] == u'(' && kind.endsWith(u')'))
                    value.type = kind.sliced(4, kind.size() - 5).toUInt(&ok, 16);
                if (!ok)
                    fail(lineNumber,
                         QStringLiteral("tipo de valor \"%1\" no reconocido").arg(kind));
            }
            value.data = hexBytes(data.sliced(colon + 1), lineNumber);
            // The older format writes expandable and multi-texts in the ANSI code page.
            if (!mUnicode && (value.type == RegExpandSz || value.type == RegMultiSz)) {
                value.data = utf16Bytes(FromAnsi(value.data));
                // The listed bytes bring their own closing NUL, so the one utf16Bytes adds is
                // taken off again: 41,00 widens to 41 00 00 00 plus two bytes too many.
                value.data.chop(2);
            }
        } else if (data == u"-") {
            removeValue = true;
        } else {
            fail(lineNumber, QStringLiteral("valor no reconocido"));
        }

        // No key is current under another root or after a key removal; the line has been checked
        // and is dropped.
        if (!mCurrent)
            return;
        if (removeValue)
            mCurrent->values.erase(fold(name));
        else
            mCurrent->values[fold(name)] = std::move(value);
    }

    const QString& mSource;
    RegistryHive& mHive;
    RegistryNode* mCurrent = nullptr; // null before the first key and under other roots
    bool mKeySeen = false;
    // Set from the header before the first value is read.
    bool mUnicode = true;
};

} // namespace

QString RegistryKey::path() const {
    return mPath;
}

QStringList RegistryKey::subkeyNames() const {
    // This test must come first: a key of the system registry has no node.
    if (mHive->system)
        return SystemRegistrySubkeyNames(mPath);
    QStringList names;
    // The order is that of the folded names, not of the file.
    for (const auto& [folded, node] : mNode->children)
        names.append(node->name);
    return names;
}

std::optional<RegistryValue> RegistryKey::value(const QString& name) const {
    if (mHive->system) {
        std::optional<SystemRegistryData> found = SystemRegistryValue(mPath, name);
        if (!found)
            return std::nullopt;
        // Carries the name as the caller wrote it; a value from the tree carries the spelling of
        // the file.
        return RegistryValue{name, found->type, std::move(found->bytes)};
    }
    const auto it = mNode->values.find(fold(name));
    if (it == mNode->values.end())
        return std::nullopt;
    return it->second;
}

bool RegistryKey::valueExists(const QString& name) const {
    return value(name).has_value();
}

// Unlike readString, a missing value is an error here, so a caller with an optional setting has to
// ask valueExists first.
int RegistryKey::readInteger(const QString& name) const {
    const std::optional<RegistryValue> found = value(name);
    if (!found)
        throw ZelmaError(
            QStringLiteral("No existe el valor \"%1\" en HKEY_LOCAL_MACHINE\\%2").arg(name, mPath));
    // The length is checked too, because an export can write type 4 as "hex(4):" with some other
    // number of bytes.
    if (found->type != RegDword || found->data.size() != 4)
        throw ZelmaError(QStringLiteral("Tipo de dato no válido para \"%1\" en "
                                        "HKEY_LOCAL_MACHINE\\%2: se esperaba un entero (REG_DWORD)")
                             .arg(name, mPath));
    quint32 number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | quint8(found->data[i]);
    // Numbers from 80000000 up come out negative: ffffffff gives -1.
    return int(number);
}

// Decodes the bytes as UTF-16LE whatever the type and stops at the first NUL, so a multi-text
// gives only its first string. A missing value and an empty one both give an empty text.
QString RegistryKey::readString(const QString& name) const {
    const std::optional<RegistryValue> found = value(name);
    if (!found)
        return {};
    const QByteArray& data = found->data;
    QString text;
    // An odd byte left at the end is ignored.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = char16_t(quint8(data[i]) | (quint8(data[i + 1]) << 8));
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

Registry Registry::localMachine() {
    // Where the system has a registry the configured file is not looked at. Elsewhere the file is
    // read and parsed again at each call, and no file name means a registry without keys.
    if (HasSystemRegistry()) {
        auto hive = std::make_shared<RegistryHive>();
        hive->system = true;
        return Registry(std::move(hive));
    }
    const QString& fileName = PlatformSettings::get().registryFile;
    if (fileName.isEmpty())
        return Registry(std::make_shared<RegistryHive>());
    return fromFile(fileName);
}

Registry Registry::fromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmaError(QStringLiteral("No se pudo leer el archivo de registro \"%1\": %2")
                             .arg(fileName, file.errorString()));
    return fromExport(file.readAll(), fileName);
}

Registry Registry::fromExport(const QByteArray& bytes, const QString& sourceName) {
    auto hive = std::make_shared<RegistryHive>();
    // The source name serves only the error messages. A parse error leaves through here, so a
    // half-filled hive is not returned.
    ExportParser(sourceName, *hive).parse(DecodeTextFile(bytes));
    return Registry(std::move(hive));
}

std::optional<RegistryKey> Registry::openKey(const QString& path) const {
    // The system redirects SOFTWARE itself in the 32-bit view.
    if (mHive->system) {
        const QString written = splitPath(path).join(u'\\');
        if (!SystemRegistryKeyExists(written))
            return std::nullopt;
        // No node is passed; the key's readers ask the system by this path.
        return RegistryKey(mHive, nullptr, written);
    }
    QStringList parts = splitPath(path);
    // The 32-bit view: an export of a 64-bit machine keeps the 32-bit programs' keys below
    // SOFTWARE\WOW6432Node, which is where Windows redirects such a program's SOFTWARE.
    if (!parts.isEmpty() && fold(parts[0]) == u"software") {
        const RegistryNode* software = mHive->root.child(parts[0]);
        // With that node present, "SOFTWARE\Zelma" is looked up as "SOFTWARE\WOW6432Node\Zelma"
        // and nowhere else; there is no second try at the plain path. A path that already names
        // the node is left alone, so it is not inserted twice.
        if (software && software->child(QStringLiteral("WOW6432Node")) &&
            (parts.size() < 2 || fold(parts[1]) != u"wow6432node"))
            parts.insert(1, QStringLiteral("WOW6432Node"));
    }
    const RegistryNode* node = &mHive->root;
    QStringList written;
    for (const QString& part : parts) {
        node = node->child(part);
        if (!node)
            return std::nullopt;
        // Collects the stored spelling, including an inserted WOW6432Node, so path() shows where
        // the key was really found. An empty path skips the loop and opens the root.
        written.append(node->name);
    }
    return RegistryKey(mHive, node, written.join(u'\\'));
}
