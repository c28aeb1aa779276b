// The search behind the run-time loading of the Firebird client on Windows, exercised with
// the same code over dlopen: the first folder that holds the file wins, and each way of
// failing says what was looked for and where, in Spanish.
#include "platform/SharedLibrary.h"
#include "seams/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kClient = u"libfbclient.so.2"_s;
const QString kSystemFolder = u"/usr/lib/x86_64-linux-gnu"_s;

QString failureOf(const QString& fileName, const QStringList& folders, const char* function) {
    try {
        LoadLibraryFunction(fileName, folders, function, u"la biblioteca cliente de Firebird"_s);
    } catch (const ZelmaError& error) {
        return error.message();
    }
    return {};
}

} // namespace

TEST(SharedLibrary, TheFirstFolderThatHoldsTheLibraryGivesTheFunction) {
    ASSERT_TRUE(QFile::exists(kSystemFolder + u'/' + kClient));
    QTemporaryDir empty;
    void* entry = LoadLibraryFunction(kClient, {empty.path(), kSystemFolder},
                                      "fb_get_master_interface", u"el cliente"_s);
    EXPECT_NE(entry, nullptr);
}

TEST(SharedLibrary, EachFailureNamesTheLibraryAndWhereItWasLookedFor) {
    QTemporaryDir first;
    QTemporaryDir second;
    EXPECT_EQ(failureOf(u"fbclient.dll"_s, {first.path(), QString(), second.path()}, "f"),
              u"No se encontró la biblioteca cliente de Firebird (fbclient.dll). Se buscó "
              "en:\r%1\r%2"_s.arg(first.path(), second.path()));

    // A file of that name that is no library: the folder after it is not tried.
    QFile junk(QDir(first.path()).filePath(kClient));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    const QString unloadable = failureOf(kClient, {first.path(), kSystemFolder}, "f");
    EXPECT_TRUE(unloadable.startsWith(
        u"No se pudo cargar la biblioteca cliente de Firebird (%1):\r"_s.arg(junk.fileName())))
        << unloadable.toStdString();

    EXPECT_EQ(failureOf(kClient, {kSystemFolder}, "no_such_function"),
              u"%1/%2 no es la biblioteca cliente de Firebird: le falta la función "
              "no_such_function."_s.arg(kSystemFolder, kClient));
}
