#pragma once

#include <QRandomGenerator>
#include <QString>

// The scheme that keeps the database password of the tool's user in stored form: a text of
// decimal digit groups, unscrambled by DecodeDigitGroups and then UnmaskText.

// Reads the text as groups of three digits, one character (code 0 to 255) per complete group.
// Throws ZelmaError when a group is not a number.
QString DecodeDigitGroups(const QString& digits);

// Removes the mask: cut at the first NUL, then the two key characters of the head, one unused
// character and the unused last character go; fewer than five characters give an empty text.
QString UnmaskText(const QString& masked);

// The inverse of both stages: a stored form that gives back the password. The free characters
// of the mask and the spare hundreds of each group are drawn from the generator. Throws
// ZelmaError for a password with a character beyond code 255.
QString ScramblePassword(const QString& password, QRandomGenerator& random);

// The stored password: the setting ZELMA_DB_PASSWORD_STORED, else the built-in stored value.
QString StoredPasswordSetting();
