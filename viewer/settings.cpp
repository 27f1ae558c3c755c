// The viewer's settings under the organisation and program name "zovview".
#include "settings.h"

#include <QSettings>

namespace {
// Every access makes its own short-lived QSettings. QSettings cannot be copied, so returning it by
// value relies on C++17's guaranteed elision.
QSettings Store()
{
    return QSettings(QStringLiteral("zovview"), QStringLiteral("zovview"));
}
const QString RecentKey = QStringLiteral("recentFiles");
const QString FolderKey = QStringLiteral("lastFolder");
}  // namespace

// Repeats and empty names go before the cut, so they use up none of the eight places.
QStringList RecentFiles()
{
    QStringList names = Store().value(RecentKey).toStringList();
    names.removeDuplicates();
    names.removeAll(QString());
    return names.mid(0, MaxRecentFiles);
}

void AddRecentFile(const QString& name)
{
    // A known name moves to the front; a new one pushes out the last of a full list.
    QStringList names = RecentFiles();
    names.removeAll(name);
    names.prepend(name);
    Store().setValue(RecentKey, names.mid(0, MaxRecentFiles));
}

void RemoveRecentFile(const QString& name)
{
    QStringList names = RecentFiles();
    names.removeAll(name);
    Store().setValue(RecentKey, names);
}

QString LastFolder()
{
    return Store().value(FolderKey).toString();
}

void SetLastFolder(const QString& folder)
{
    Store().setValue(FolderKey, folder);
}
