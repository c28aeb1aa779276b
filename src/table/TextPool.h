#pragma once

#include "platform/AnsiCodePage.h"
#include "table/KeyMap.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// Texts are kept as the ANSI code page holds them: a character outside it becomes what the
// code page makes of it. Writing a text and looking one up go through the same form, so that a
// text is found as it was written.

// A text as a wide (shared) text field keeps it: the text itself when it is in the code page,
// else its code-page form in scratch. Most texts are plain ASCII, which one pass over all
// characters at once tells.
inline QStringView PooledForm(QStringView text, QString& scratch) {
    char16_t any = 0;
    for (QChar c : text)
        any |= c.unicode();
    if (any < 0x80)
        return text;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && !(u >= 0xA0 && u < 0x100) && AnsiToChar(CharToAnsi(c)) != c) {
            scratch = FromAnsi(ToAnsi(text.toString()));
            return scratch;
        }
    }
    return text;
}

// A text as a narrow text field keeps it inline, already cut to the field's width: its length,
// then a code-page byte per character.
inline void WriteInlineText(char* at, QStringView text) {
    at[0] = char(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        at[1 + i] = u < 0x80 ? char(u) : char(CharToAnsi(text[i]));
    }
}

inline InlineKey InlineForm(QStringView text) {
    InlineKey key;
    WriteInlineText(key.bytes.data(), text);
    return key;
}

// The inline text stored at `at` as a key.
inline InlineKey InlineKeyAt(const char* at) {
    InlineKey key;
    std::memcpy(key.bytes.data(), at, 1 + static_cast<unsigned char>(at[0]));
    return key;
}

// Distinct texts of one wide text field, each kept once: names repeat across documents. Looked
// up by view, so that a text already held costs no allocation.
class TextPool {
public:
    // The id of the text (in its stored form), added when it is new.
    quint32 intern(QStringView text) {
        QString scratch;
        const QStringView stored = PooledForm(text, scratch);
        if (const std::optional<quint32> id = findStored(stored))
            return *id;
        if ((mTexts.size() + 1) * 2 > mTable.size())
            grow();
        const quint32 id = quint32(mTexts.size());
        mTexts.push_back(stored.toString());
        place(id);
        return id;
    }
    // The id the text has, in its stored form, if it is held.
    std::optional<quint32> find(QStringView text) const {
        QString scratch;
        return findStored(PooledForm(text, scratch));
    }
    const QString& text(quint32 id) const { return mTexts[id]; }
    std::size_t size() const { return mTexts.size(); }

private:
    std::optional<quint32> findStored(QStringView text) const {
        if (mTable.empty())
            return std::nullopt;
        for (std::size_t i = qHash(text) & mMask;; i = (i + 1) & mMask) {
            const quint32 entry = mTable[i];
            if (entry == 0)
                return std::nullopt;
            if (mTexts[entry - 1] == text)
                return entry - 1;
        }
    }
    void place(quint32 id);
    void grow();

    std::vector<QString> mTexts;
    std::vector<quint32> mTable; // open addressing: a text's id + 1, 0 for a free slot
    std::size_t mMask = 0;
};
