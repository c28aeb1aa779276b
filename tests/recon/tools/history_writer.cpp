// Records sends into a history one run at a time, as many copies of the tool would: each
// record() reads, merges and writes the whole file. Used by the test of copies running at once.
//     history_writer PATH FIRST_ID COUNT
#include "recon/SentHistory.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    const QString path = args[1];
    const qint64 first = args[2].toLongLong();
    const int count = args[3].toInt();
    QTextStream err(stderr);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QDateTime now = QDateTime::currentDateTime();
        const SentEntry entry{now,
                              true,
                              first + i,
                              QStringLiteral("/datos/MUESTRA.FDB"),
                              QStringLiteral("Entrada"),
                              QString::number(first + i)};
        if (const QString problem = SentHistory(path).record({entry}, now); !problem.isEmpty()) {
            err << problem << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
