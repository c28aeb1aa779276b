#pragma once

#include <QByteArray>
#include <QString>

// Text of a configuration file as Windows tools write it: UTF-16LE or UTF-8 when it starts with
// the matching byte-order mark, otherwise UTF-8 when every byte sequence is valid UTF-8, and
// otherwise the ANSI code page (files saved by older editors).
QString DecodeTextFile(const QByteArray& bytes);
