// File name rules of the viewer.
#include "file_names.h"

#include <QFile>

TSaveKind SaveKindOf(const QString& name)
{
    if (name.size() < 3)
        return TSaveKind::Unknown;
    const QStringView ending = QStringView(name).right(3);
    if (ending.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0)
        return TSaveKind::Bitmap;
    if (ending.compare(QLatin1String("zov"), Qt::CaseInsensitive) == 0)
        return TSaveKind::Zov;
    return TSaveKind::Unknown;
}

QString UnknownEndingMessage(const QString& name)
{
    return QStringLiteral("The kind of \"%1\" is not known from its name: names ending in "
                          "\"bmp\" are bitmap files, names ending in \"zov\" are zov files.")
        .arg(StripFolder(name));
}

QString StripFolder(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string ToFileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString FromFileSystemName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}
