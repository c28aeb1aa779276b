// Prints the scrambled forms of a text as C++ string literals, so that code can keep a hidden
// text as a constant and reveal it with UnscrambleText or UnscrambleSimple just before use.
//
//   scramble [--seed N] [--a N] TEXT
//
// --seed makes the ScrambleText form repeatable; --a picks the simple form's parameter.

#include "link/Codecs.h"
#include "link/Random.h"
#include "link/ScramblerConstants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A u"..." literal; after a \x escape, a following hex digit starts a new literal piece,
// because the escape would otherwise swallow it.
QString cppLiteral(const QString& text) {
    QString out = QStringLiteral("u\"");
    bool afterHexEscape = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
            afterHexEscape = false;
        } else if (c >= 0x20 && c < 0x7F) {
            if (afterHexEscape && isHexDigit(c))
                out += QStringLiteral("\" u\"");
            out += ch;
            afterHexEscape = false;
        } else {
            out += QStringLiteral("\\x%1").arg(int(c), c < 0x100 ? 2 : 4, 16, QLatin1Char('0'));
            afterHexEscape = true;
        }
    }
    out += u'"';
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the scrambled forms of TEXT as C++ string literals."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed for the random parameters."),
                                        QStringLiteral("N"));
    const QCommandLineOption aOption(
        QStringLiteral("a"), QStringLiteral("Parameter of the simple form (default: random)."),
        QStringLiteral("N"));
    parser.addOption(seedOption);
    parser.addOption(aOption);
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("The text to scramble."));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        err << "usage: scramble [--seed N] [--a N] TEXT\n";
        return 1;
    }
    const QString text = args.first();
    for (const QChar ch : text) {
        if (ch.unicode() > 0xFF) {
            err << "scramble: only characters below U+0100 can be scrambled\n";
            return 1;
        }
    }

    if (parser.isSet(seedOption)) {
        bool ok = false;
        const qulonglong seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok) {
            err << "scramble: --seed needs a non-negative number\n";
            return 1;
        }
        SeedRandom(seed);
    }
    int a = RandomInt(scrambler::kSimpleAMin, scrambler::kSimpleAMax);
    if (parser.isSet(aOption)) {
        bool ok = false;
        a = parser.value(aOption).toInt(&ok);
        if (!ok) {
            err << "scramble: --a needs a number\n";
            return 1;
        }
    }

    if (a < scrambler::kSimpleAMin || a > scrambler::kSimpleAMax)
        err << "scramble: note: with this a the simple form is not printable ASCII\n";

    const QString scrambled = ScrambleText(text);
    const QString simple = ScrambleSimple(text, a);
    if (UnscrambleText(scrambled) != text || UnscrambleSimple(simple) != text) {
        err << "scramble: the scrambled forms do not reveal the text again\n";
        return 2;
    }
    out << "ScrambleText:   " << cppLiteral(scrambled) << '\n';
    out << "ScrambleSimple: " << cppLiteral(simple) << "  (a = " << a << ")\n";
    return 0;
}
