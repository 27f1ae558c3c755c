// How the viewer reads a chosen file name: the kind a save writes, told by
// the name's ending; the file dialogs' filters; the name without folder and
// its form for the file system.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

enum class TSaveKind { Zov, Bitmap, Png, Jpeg, Unknown };

// By the ending after the last dot, case-insensitively: ".zov", ".bmp",
// ".png", ".jpg" or ".jpeg". "photo.xbmp" and "xbmp" are of no known kind.
TSaveKind SaveKindOf(const QString& name);

// Warning text for a save name of no known kind, listing the endings.
QString UnknownEndingMessage(const QString& name);

// Filters of the open dialog: "All pictures" first, then each kind, then
// all files. Files open by content, whatever their names.
QStringList OpenFilters();
// Filters of the save dialog, the same without "All files"; the zov one is
// chosen at first.
QStringList SaveFilters();
QString DefaultSaveFilter();
// The ending a filter adds to a name without one ("bmp"), empty for a
// filter of several kinds.
QString FilterEnding(const QString& filter);

// What follows the last "/" (the whole name if there is none).
QString StripFolder(const QString& name);
// The folder part (empty if there is none).
QString FolderOf(const QString& name);

// A name as the file system and the codec libraries take it, and back.
std::string ToFileSystemName(const QString& name);
QString FromFileSystemName(const std::string& name);
