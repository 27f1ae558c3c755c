// Recording dialogs, viewer sessions, test pictures and files.
#include "viewer_test_support.h"

#include "../../bits/zovbits.h"
#include "../../codec/zov.h"
#include "../../viewer/file_names.h"
#include "../../viewer/zov_viewer_control.h"
#include "../../viewer/startup.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <stdexcept>

bool TRecordingDialogs::RunFileDialog(QWidget*, TFileDialogKind kind, QString& name, QString& filter)
{
    const bool save = kind == TFileDialogKind::Save;
    Filters << filter;
    Shown.push_back({save ? QStringLiteral("save") : QStringLiteral("open"), QString(), name});
    if (FileAnswers.empty())
        return false;
    const std::optional<QString> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!answer)
        return false;
    if (save && QFileInfo::exists(*answer)) {
        Shown.push_back({QStringLiteral("replace"), QString(), *answer});
        if (!ReplaceExisting)
            return false;
    }
    name = *answer;
    return true;
}

void TRecordingDialogs::ShowMessage(QWidget*, const QString& text)
{
    Shown.push_back({QStringLiteral("warning"), QStringLiteral("Warning"), text});
}

void TRecordingDialogs::ShowError(QWidget*, const QString& title, const QString& text)
{
    Shown.push_back({QStringLiteral("error"), title, text});
}

QStringList TRecordingDialogs::Kinds() const
{
    QStringList kinds;
    for (const TShownDialog& shown : Shown)
        kinds << shown.Kind;
    return kinds;
}

std::vector<TShownDialog> TRecordingDialogs::OfKind(const QString& kind) const
{
    std::vector<TShownDialog> found;
    for (const TShownDialog& shown : Shown)
        if (shown.Kind == kind)
            found.push_back(shown);
    return found;
}

TViewerSession::TViewerSession(const QStringList& arguments,
                               std::deque<std::optional<QString>> startAnswers, const QLocale& locale)
{
    Dialogs.FileAnswers = std::move(startAnswers);
    SetDialogs(&Dialogs);
    StartViewer(arguments, locale);
}

TViewerSession::~TViewerSession()
{
    StopViewer();
    SetDialogs(nullptr);
}

TBitmap MakeColourPicture(int width, int height)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.ScanLine(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(20 + 37 * x);
            pixel[1] = static_cast<std::uint8_t>(30 + 45 * y);
            pixel[2] = static_cast<std::uint8_t>(250 - 11 * x - 29 * y);
        }
    return picture;
}

TBitmap MakeGreyRamp(int width, int height)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto v = static_cast<std::uint8_t>((x * 255 / std::max(1, width - 1) + y * 3) % 256);
            std::uint8_t* pixel = picture.ScanLine(y) + 3 * x;
            pixel[0] = pixel[1] = pixel[2] = v;
        }
    return picture;
}

TBitmap MakeFlatPicture(int width, int height, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.ScanLine(y) + 3 * x;
            pixel[0] = b0;
            pixel[1] = b1;
            pixel[2] = b2;
        }
    return picture;
}

namespace {
void PutLE(QByteArray& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

void WriteBitmapFile(const TBitmap& picture, const QString& name)
{
    const std::uint32_t stride = (3 * static_cast<std::uint32_t>(picture.Width()) + 3) / 4 * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(picture.Height());
    QByteArray bytes("BM");
    PutLE(bytes, 54 + imageSize, 4);
    PutLE(bytes, 0, 4);
    PutLE(bytes, 54, 4);
    PutLE(bytes, 40, 4);
    PutLE(bytes, static_cast<std::uint32_t>(picture.Width()), 4);
    PutLE(bytes, static_cast<std::uint32_t>(picture.Height()), 4);
    PutLE(bytes, 1, 2);
    PutLE(bytes, 24, 2);
    PutLE(bytes, 0, 4);
    PutLE(bytes, imageSize, 4);
    PutLE(bytes, 2835, 4);
    PutLE(bytes, 2835, 4);
    PutLE(bytes, 0, 4);
    PutLE(bytes, 0, 4);
    for (int row = picture.Height() - 1; row >= 0; --row) {
        QByteArray line(reinterpret_cast<const char*>(picture.ScanLine(row)), picture.Stride());
        line.append(QByteArray(static_cast<int>(stride) - picture.Stride(), '\0'));
        bytes.append(line);
    }
    WriteBytes(name, bytes);
}

TBitmap WriteZovFile(const TBitmap& picture, const QString& name, int luma, int chroma)
{
    TBitmap source = picture;
    TZOV codec;
    codec.FromBitmap(source);
    TZOV reconstruction;
    TZOVbits bits;
    bits.Reset();
    codec.Encode(bits, reconstruction, luma, chroma, chroma);
    bits.SaveToFile(ToFileSystemName(name));
    bits.Clear();
    TBitmap decoded;
    reconstruction.ToBitmap(decoded);
    return decoded;
}

TBitmap DecodeZovFile(const QString& name)
{
    TZOV codec;
    codec.LoadFromFile(ToFileSystemName(name));
    TBitmap decoded;
    codec.ToBitmap(decoded);
    return decoded;
}

namespace {
TBitmap ReconstructionOf(TZOV& codec, int luma, int chroma)
{
    TZOV reconstruction;
    TZOVbits bits;
    bits.Reset();
    codec.Encode(bits, reconstruction, luma, chroma, chroma);
    bits.Clear();
    TBitmap decoded;
    reconstruction.ToBitmap(decoded);
    return decoded;
}
}  // namespace

TBitmap Reconstruction(const TBitmap& picture, int luma, int chroma)
{
    TBitmap source = picture;
    TZOV codec;
    codec.FromBitmap(source);
    return ReconstructionOf(codec, luma, chroma);
}

TBitmap ReconstructionOfZovFile(const QString& name, int luma, int chroma)
{
    TZOV codec;
    codec.LoadFromFile(ToFileSystemName(name));
    return ReconstructionOf(codec, luma, chroma);
}

QByteArray FileBytes(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("test fixture: cannot write " + name.toStdString());
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QImage ViewportImage(TForm1& form)
{
    return form.View->viewport()->grab().toImage().convertToFormat(QImage::Format_BGR888);
}

TBitmap ClientPixels(TForm1& form)
{
    const QImage image = ViewportImage(form).copy(form.View->PictureRect());
    TBitmap picture(image.width(), image.height());
    for (int row = 0; row < image.height(); ++row)
        std::copy_n(image.constScanLine(row), picture.Stride(), picture.ScanLine(row));
    return picture;
}

char* toString(const TBitmap& picture)
{
    QString text = QStringLiteral("%1 x %2:").arg(picture.Width()).arg(picture.Height());
    const std::size_t shown = std::min<std::size_t>(picture.Pixels().size(), 12);
    for (std::size_t i = 0; i < shown; ++i)
        text += QStringLiteral(" %1").arg(picture.Pixels()[i]);
    if (shown < picture.Pixels().size())
        text += QStringLiteral(" ...");
    return qstrdup(text.toUtf8().constData());
}

namespace {
QString Fixed(std::int64_t n, std::int64_t d)
{
    const std::int64_t f = n % d * 100 / d;
    return QStringLiteral("%1,%2").arg(n / d).arg(f, 2, 10, QLatin1Char('0'));
}
QString Size(std::int64_t bits)
{
    return Fixed((bits + 7) / 8, 1024) + QLatin1Char('K');
}
QString PerQ(std::int64_t bits, std::int64_t count)
{
    return count == 0 ? QStringLiteral("-") : Fixed(bits * 100 / count, 100);
}
}  // namespace

QStringList ExpectedLabels(std::int64_t bitsY, std::int64_t bitsCb, std::int64_t bitsCr,
                           std::int64_t nonZeroY, std::int64_t nonZeroCb, std::int64_t nonZeroCr)
{
    const std::int64_t c = bitsCb + bitsCr;
    const std::int64_t nc = nonZeroCb + nonZeroCr;
    // Label3, Label6, Label4, Label7, Label5, Label8.
    return {Size(bitsY),      PerQ(bitsY, nonZeroY),          Size(c),
            PerQ(c, nc),      Size(c + bitsY),                PerQ(c + bitsY, nc + nonZeroY)};
}

void TryAndWait()
{
    QTest::mouseClick(ZOVControlForm->Button1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ZOVControlForm->Trying(), 60000);
}

namespace {
QTemporaryDir& TestFolder()
{
    static QTemporaryDir folder;
    return folder;
}
}  // namespace

void PrepareViewerTests()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = TestFolder().filePath("screen.json");
        WriteBytes(config, QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                                          "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                          "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                               .arg(TestScreenSize.width())
                               .arg(TestScreenSize.height())
                               .toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestFolder().filePath("settings"));
}

void ClearViewerSettings()
{
    QSettings(QStringLiteral("zovview"), QStringLiteral("zovview")).clear();
}
