// File name rules of the viewer.
#include "file_names.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace {
// Decides what a file name means to the viewer, working on "/" as the folder separator and on the
// text after the last dot. The filter texts built here serve the dialogs and are also parsed again
// by FilterEnding, so a translation must keep the bracketed patterns at the end of each text.
QString Tr(const char* text)
{
    return QCoreApplication::translate("zovview", text);
}

QString ZovFilter() { return Tr("zov file (*.zov)"); }
QString BitmapFilter() { return Tr("bitmap (*.bmp)"); }
QString PngFilter() { return Tr("PNG picture (*.png)"); }
QString JpegFilter() { return Tr("JPEG picture (*.jpg *.jpeg)"); }
QString AllPictures() { return Tr("All pictures (*.zov *.bmp *.png *.jpg *.jpeg)"); }
}  // namespace

TSaveKind SaveKindOf(const QString& name)
{
    // Without this, the dot in a folder such as "old.zov/photo" would be taken for an ending.
    const QString file = StripFolder(name);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return TSaveKind::Unknown;
    // The whole ending is compared, so "photo.BMP" is a bitmap, while "photo." yields an empty
    // ending and is Unknown.
    const QString ending = file.mid(dot + 1).toLower();
    if (ending == QLatin1String("zov"))
        return TSaveKind::Zov;
    if (ending == QLatin1String("bmp"))
        return TSaveKind::Bitmap;
    if (ending == QLatin1String("png"))
        return TSaveKind::Png;
    if (ending == QLatin1String("jpg") || ending == QLatin1String("jpeg"))
        return TSaveKind::Jpeg;
    return TSaveKind::Unknown;
}

QString UnknownEndingMessage(const QString& name)
{
    return Tr("\"%1\" has no ending that says what to save. Known endings: "
              ".zov (zov file), .bmp (bitmap), .png (PNG picture), .jpg or .jpeg (JPEG picture).")
        .arg(StripFolder(name));
}

QStringList OpenFilters()
{
    return {AllPictures(), ZovFilter(), BitmapFilter(), PngFilter(), JpegFilter(), Tr("All files (*)")};
}

QStringList SaveFilters()
{
    return {AllPictures(), ZovFilter(), BitmapFilter(), PngFilter(), JpegFilter()};
}

QString DefaultSaveFilter()
{
    return ZovFilter();
}

QString FilterEnding(const QString& filter)
{
    // The filter's first ending, for a filter of one kind ("*.jpg *.jpeg"
    // counts as one).
    static const QRegularExpression single(QStringLiteral("\\(\\*\\.(\\w+)( \\*\\.jpeg)?\\)$"));
    // "JPEG picture (*.jpg *.jpeg)" gives "jpg". "All pictures" fails because after "*.zov" the
    // pattern allows only "*.jpeg" or the closing bracket, and "(*)" has no ending to capture.
    const QRegularExpressionMatch match = single.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString StripFolder(const QString& name)
{
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole name.
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderOf(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // The root keeps its slash: "/a.bmp" gives "/", while "/pics/a.bmp" has its last slash at 5
    // and gives "/pics".
    return slash < 0 ? QString() : name.left(slash == 0 ? 1 : slash);
}

std::string ToFileSystemName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString FromFileSystemName(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}
