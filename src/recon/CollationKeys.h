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
    explicit CollationKeys(const QLocale& locale = QLocale());
    ~CollationKeys();
    CollationKeys(const CollationKeys&) = delete;
    CollationKeys& operator=(const CollationKeys&) = delete;

    // Appends the key of each text to one arena; returns their order as indexes into texts,
    // and for each text in that order whether it collates equal to the one before.
    struct Ranking {
        std::vector<quint32> order;
        std::vector<bool> sameAsPrevious;
    };
    // textAt gives the i-th text, as a view into storage or into scratch.
    using TextAt = std::function<QStringView(std::size_t i, QString& scratch)>;
    Ranking rank(std::size_t count, const TextAt& textAt) const;
    // The order of two texts: negative, zero or positive. For the few comparisons that do not
    // pay for making keys.
    int compare(QStringView a, QStringView b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> mCollator;
};
