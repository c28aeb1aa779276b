#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct RegistryNode;
struct RegistryHive;
struct RegistryValue;

// An open key of HKEY_LOCAL_MACHINE, read only. Copies share the key; it closes when the last
// copy goes, as a key handle would.
class RegistryKey {
public:
    // The key's path below HKEY_LOCAL_MACHINE, with the case it was written in.
    QString path() const;
    QStringList subkeyNames() const;
    bool valueExists(const QString& name) const;
    // The value must exist and be a REG_DWORD; anything else raises ZelmaError.
    int readInteger(const QString& name) const;
    // A missing value reads as empty. The type is not checked: the stored bytes are read as
    // UTF-16 text up to the first NUL, which is what a string read of any value gives.
    QString readString(const QString& name) const;

private:
    friend class Registry;
    std::optional<RegistryValue> value(const QString& name) const;
    RegistryKey(std::shared_ptr<const RegistryHive> hive, const RegistryNode* node, QString path)
        : mHive(std::move(hive)), mNode(node), mPath(std::move(path)) {}

    std::shared_ptr<const RegistryHive> mHive;
    const RegistryNode* mNode;
    QString mPath;
};

// HKEY_LOCAL_MACHINE in its 32-bit view, read only: on Windows the system's own (RegOpenKeyExW
// with KEY_READ | KEY_WOW64_32KEY), elsewhere a registry export file (what the Windows
// registry editor writes) behind the same interface.
class Registry {
public:
    // The machine's registry. Outside Windows: the export file named by ZELMA_REGISTRY_FILE,
    // or an empty registry when none is named; a file that cannot be read or parsed raises
    // ZelmaError.
    static Registry localMachine();
    static Registry fromFile(const QString& fileName);
    // sourceName names the origin in error messages.
    static Registry fromExport(const QByteArray& bytes, const QString& sourceName);

    // Opens a key by its path below HKEY_LOCAL_MACHINE ("SOFTWARE\\Vendor\\Key"), compared
    // without regard to case; empty when it does not exist.
    std::optional<RegistryKey> openKey(const QString& path) const;

private:
    explicit Registry(std::shared_ptr<const RegistryHive> hive) : mHive(std::move(hive)) {}
    std::shared_ptr<const RegistryHive> mHive;
};
