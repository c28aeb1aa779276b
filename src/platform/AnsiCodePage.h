#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The system's ANSI code page: Windows-1252 with every byte mapped one to one, the five
// unassigned bytes going to the C1 controls of the same value. The wire and the database
// text both travel in it.
QChar AnsiToChar(unsigned char byte);
// Characters outside the code page become '?', as the Windows conversion does.
unsigned char CharToAnsi(QChar ch);
QString FromAnsi(const QByteArray& bytes);
QString FromAnsi(const char* data, qsizetype size);
// The same into a string kept from call to call, so that its storage is reused.
void FromAnsiInto(const char* data, qsizetype size, QString& text);
QByteArray ToAnsi(const QString& text);
