// Shared helpers of the viewer's widget tests.
// Recording dialogs, a viewer session, small pictures, picture files
// written independently of the viewer, and what the main window's client
// area shows.
#pragma once

#include "../../codec/bitmap.h"
#include "../../viewer/dialogs.h"

#include <QByteArray>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class TForm1;

// What a dialog showed: kind "open", "save", "replace" (the save dialog's
// question before replacing a file), "warning" or "error".
struct TShownDialog {
    QString Kind;
    QString Title;
    QString Text;
};

// Dialogs that answer from a script and record what was shown.
class TRecordingDialogs : public TViewerDialogs {
public:
    // Answers of the file dialogs, in order: a full name, or nullopt for
    // cancel. A dialog with no answer left is cancelled.
    std::deque<std::optional<QString>> FileAnswers;
    // The answer to the save dialog's question before an existing file is
    // replaced; declining is taken as no choice.
    bool ReplaceExisting = true;
    std::vector<TShownDialog> Shown;
    // The filter each file dialog was opened with.
    QStringList Filters;

    bool RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name, QString& filter) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& title, const QString& text) override;

    QStringList Kinds() const;
    // The shown dialogs of one kind.
    std::vector<TShownDialog> OfKind(const QString& kind) const;
};

// Starts the viewer as its entry point does (without showing it) with the
// recording dialogs in place, and stops it at the end of the scope. The
// locale is Russian unless given, so that the texts are the ones written.
class TViewerSession {
public:
    explicit TViewerSession(const QStringList& arguments = {},
                            std::deque<std::optional<QString>> startAnswers = {},
                            const QLocale& locale = QLocale(QLocale::Russian));
    ~TViewerSession();
    TViewerSession(const TViewerSession&) = delete;
    TViewerSession& operator=(const TViewerSession&) = delete;

    TRecordingDialogs Dialogs;
};

// 6 x 5, every pixel a different colour, channels unlike each other.
TBitmap MakeColourPicture(int width = 6, int height = 5);
// Grey (blue = green = red) rising from left to right and top to bottom.
TBitmap MakeGreyRamp(int width, int height);
TBitmap MakeFlatPicture(int width, int height, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

// A plain 24-bit bottom-up bitmap file written byte by byte here, so that
// the viewer's readers are checked against an independent writer.
void WriteBitmapFile(const TBitmap& picture, const QString& name);
// A zov file encoded directly with the codec; returns what decoding it gives
// (the encoder's reconstruction).
TBitmap WriteZovFile(const TBitmap& picture, const QString& name, int luma, int chroma);
// A zov file decoded directly with the codec.
TBitmap DecodeZovFile(const QString& name);
// The reconstruction Encode gives for a picture, without writing anything.
TBitmap Reconstruction(const TBitmap& picture, int luma, int chroma);
// The reconstruction Encode gives for the planes a zov file decodes to.
TBitmap ReconstructionOfZovFile(const QString& name, int luma, int chroma);

QByteArray FileBytes(const QString& name);
void WriteBytes(const QString& name, const QByteArray& bytes);
// Every entry of a folder, hidden ones included.
QStringList FolderEntries(const QString& folder);

// What the main window's picture area shows where the picture lies, as the
// codec's picture type.
TBitmap ClientPixels(TForm1& form);
// The same of the whole visible area.
QImage ViewportImage(TForm1& form);

// Starts a try with the control window's button and waits for its result.
void TryAndWait();

// The screen of the offscreen platform the tests run on.
constexpr QSize TestScreenSize(1024, 700);
// Sets up the test platform before the QApplication exists: offscreen with
// a TestScreenSize screen (unless another platform is chosen) and settings
// in a folder of their own.
void PrepareViewerTests();
// Forgets the recent files and the last folder.
void ClearViewerSettings();

// The six label texts computed here from the statistics fields, as the
// control window must show them: sizes in K, bits per significant
// coefficient, "-" for a count of 0, everything in 64 bits.
QStringList ExpectedLabels(std::int64_t bitsY, std::int64_t bitsCb, std::int64_t bitsCr,
                           std::int64_t nonZeroY, std::int64_t nonZeroCb, std::int64_t nonZeroCr);

// How QCOMPARE prints a picture: its size and its first pixels.
char* toString(const TBitmap& picture);

// Test main for Qt Test classes: offscreen platform unless one is chosen.
#define ZOV_VIEWER_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv)                                      \
    {                                                                    \
        PrepareViewerTests();                                            \
        QApplication application(argc, argv);                            \
        TestClass test;                                                  \
        return QTest::qExec(&test, argc, argv);                          \
    }
