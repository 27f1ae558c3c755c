// What the viewer remembers between runs (QSettings): the recent files and
// the last folder a file dialog was used in.
#pragma once

#include <QString>
#include <QStringList>

constexpr int MaxRecentFiles = 8;

// Most recent first, at most MaxRecentFiles, no repeats.
QStringList RecentFiles();
void AddRecentFile(const QString& name);
void RemoveRecentFile(const QString& name);

// Empty until a file dialog has been used.
QString LastFolder();
void SetLastFolder(const QString& folder);
