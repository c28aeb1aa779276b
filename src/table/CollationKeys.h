#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

// Sort keys of the locale's linguistic, case-sensitive order: two texts compare as their keys'
// bytes do. Making a key once per distinct text and comparing bytes is far cheaper than asking
// the collator at every comparison of a sort.
class CollationKeys {
public:
    // asciiTable: texts of plain ASCII get their keys from a table taken from the collator
    // (AsciiCollationKeys) when it holds for the locale; off, every key is the collator's own.
    explicit CollationKeys(const QLocale& locale = QLocale(), bool asciiTable = true);
    ~CollationKeys();
    CollationKeys(const CollationKeys&) = delete;
    CollationKeys& operator=(const CollationKeys&) = delete;

    // Appends the key of each text to one arena (keys of one ranking are all made the same
    // way, so that they compare); returns their order as indexes into texts,
    // and for each text in that order whether it collates equal to the one before.
    struct Ranking {
        std::vector<quint32> order;
        std::vector<bool> sameAsPrevious;
    };
    // A text as its holder keeps it: UTF-16, or bytes of the ANSI code page (ansi not null),
    // which plain ASCII turns into a key without being made UTF-16 first.
    struct Text {
        Text(QStringView text) : utf16(text) {}
        Text(const char* bytes, std::size_t length) : ansi(bytes), ansiLength(length) {}
        // As UTF-16: the view, or the bytes made UTF-16 in scratch.
        QStringView view(QString& scratch) const;
        QStringView utf16;
        const char* ansi = nullptr;
        std::size_t ansiLength = 0;
    };
    // textAt gives the i-th text, as a view into storage or into scratch.
    using TextAt = std::function<Text(std::size_t i, QString& scratch)>;
    Ranking rank(std::size_t count, const TextAt& textAt) const;
    // The keys alone, key i the bytes of arena from start[i] to start[i + 1].
    struct Keys {
        std::vector<unsigned char> arena;
        std::vector<quint32> start;
    };
    Keys makeKeys(std::size_t count, const TextAt& textAt) const;
    // The order of two texts: negative, zero or positive. For the few comparisons that do not
    // pay for making keys.
    int compare(QStringView a, QStringView b) const;

    // Whether ASCII texts get their keys from the table.
    bool usesAsciiTable() const;

private:
    struct Collator;
    std::unique_ptr<Collator> mCollator;
};
