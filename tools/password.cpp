// Prints the stored form of a database password, for the setting ZELMA_DB_PASSWORD_STORED.
// The password is read from the first line of standard input, so it stays out of the process
// list and the shell history; each run draws new free characters, and every output decodes.
#include "db/PasswordScheme.h"
#include "seams/Error.h"

#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>

int main() {
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString password = in.readLine();
    if (password.isEmpty()) {
        err << "usage: password < file-with-the-password\n";
        return 2;
    }
    try {
        out << ScramblePassword(password, *QRandomGenerator::system()) << '\n';
    } catch (const ZelmaError& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
