#include "db/NamedParameters.h"

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

QChar closingDelimiter(QChar open) {
    switch (open.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u'<':
        return u'>';
    default:
        return open;
    }
}

} // namespace

PositionalStatement ConvertNamedParameters(const QString& sql) {
    PositionalStatement result;
    result.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Copies sql[i, end) unchanged and moves on.
    auto copyTo = [&](qsizetype end) {
        result.text += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        const bool afterName = i > 0 && isNameChar(sql[i - 1]);
        if ((c == u'q' || c == u'Q') && next == u'\'' && !afterName && i + 2 < n) {
            // q'<d>...<d>' quoting: nothing inside is special, not even a single quote.
            const QString close = QString(closingDelimiter(sql[i + 2])) + u'\'';
            const qsizetype end = sql.indexOf(close, i + 3);
            copyTo(end < 0 ? n : end + 2);
        } else if (c == u'\'' || c == u'"') {
            // A doubled quote inside is an escaped quote, which the scan handles as the end of
            // one literal followed at once by the start of the next.
            const qsizetype end = sql.indexOf(c, i + 1);
            copyTo(end < 0 ? n : end + 1);
        } else if (c == u'-' && next == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i + 2);
            copyTo(end < 0 ? n : end);
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            copyTo(end < 0 ? n : end + 2);
        } else if (c == u':' && isNameStart(next)) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            result.names.push_back(sql.mid(i + 1, end - i - 1));
            result.text += u'?';
            i = end;
        } else if (c == u'?') {
            result.names.push_back(QString());
            result.text += u'?';
            ++i;
        } else {
            result.text += c;
            ++i;
        }
    }
    return result;
}
