#pragma once

#include <QByteArray>
#include <QLocale>
#include <QStringView>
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
    Ranking rank(const std::vector<QString>& texts) const;

private:
    struct Collator;
    std::unique_ptr<Collator> mCollator;
};
