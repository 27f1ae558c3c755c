// How the viewer reads a chosen file name.
// Its kind by ending, its name without folder, and its form for the file
// system.
#pragma once

#include <QString>

#include <string>

enum class TSaveKind { Bitmap, Zov, Unknown };

// The last three characters, compared case-insensitively with "bmp" and then
// "zov"; the dot is not looked at, so "xbmp" is a bitmap name.
TSaveKind SaveKindOf(const QString& name);

// Warning text for a name whose ending is neither.
QString UnknownEndingMessage(const QString& name);

// What follows the last "/" (the whole name if there is none).
QString StripFolder(const QString& name);

// A name as the file system and the codec libraries take it, and back.
std::string ToFileSystemName(const QString& name);
QString FromFileSystemName(const std::string& name);
