// The main window: menus, document flow and start-up.
#include "zov_viewer_unit.h"

#include "application.h"
#include "document.h"
#include "file_names.h"
#include "zov_viewer_control.h"

#include "../imageio/picture_kind.h"

#include <QAction>
#include <QFont>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

TForm1* Form1 = nullptr;

namespace {
const QString DesignedCaption = QStringLiteral("zov v0.1 viewer");
constexpr int DesignedClientWidth = 409;
constexpr int DesignedClientHeight = 128;
}  // namespace

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(DesignedCaption);
    // Fixed border: system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QFont designedFont(QStringLiteral("MS Sans Serif"));
    designedFont.setPixelSize(13);
    setFont(designedFont);

    miFile = menuBar()->addMenu(QStringLiteral("&File"));
    miFile->setObjectName(QStringLiteral("miFile"));
    miOpen = miFile->addAction(QStringLiteral("&Open"));
    miOpen->setObjectName(QStringLiteral("miOpen"));
    miOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miSave = miFile->addAction(QStringLiteral("&Save"));
    miSave->setObjectName(QStringLiteral("miSave"));
    miSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    miHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miAbout = miHelp->addAction(QStringLiteral("&About"));
    miAbout->setObjectName(QStringLiteral("miAbout"));
    connect(miOpen, &QAction::triggered, this, [this] { miOpenClick(); });
    connect(miSave, &QAction::triggered, this, [this] { miSaveClick(); });
    connect(miAbout, &QAction::triggered, this, [this] { miAboutClick(); });

    // The client area holds the two image controls, Image2 over Image1.
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(FClient);
    Image1 = new TImage(FClient);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new TImage(FClient);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->raise();
    Image2->hide();

    // The window is exactly as large as menu bar and client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    SetClientSize(DesignedClientWidth, DesignedClientHeight);
    move(192, 116);
}

TForm1::~TForm1()
{
    FormDestroy();
}

int TForm1::ClientWidth() const
{
    return FClient->width();
}

int TForm1::ClientHeight() const
{
    return FClient->height();
}

void TForm1::SetClientSize(int width, int height)
{
    FClient->setFixedSize(width, height);
    Image1->setGeometry(0, 0, width, height);
    Image2->setGeometry(0, 0, width, height);
}

void TForm1::SetDocumentName(const QString& name)
{
    FFileName = StripFolder(name);
    setWindowTitle(FFileName + QStringLiteral(" - zov viewer"));
    SetApplicationTitle(windowTitle());
}

void TForm1::ShowImage()
{
    SetClientSize(FBitmap.Width(), FBitmap.Height());
    Image1->Draw(FBitmap);
}

void TForm1::Install(TDocument&& document)
{
    FBitmap = std::move(document.Bitmap);
    FCodec = std::move(document.Codec);
}

// Both opens read into a new document and replace the open one only once
// the whole file has been read, so a failed open changes nothing.
void TForm1::OpenBmp(const QString& name)
{
    Install(OpenBitmapDocument(ToFileSystemName(name)));
    SetDocumentName(name);
    ShowImage();
}

void TForm1::OpenZov(const QString& name)
{
    Install(OpenZovDocument(ToFileSystemName(name)));
    SetDocumentName(name);
    ShowImage();
}

void TForm1::SaveBmp(const QString& name)
{
    SaveBitmapDocument(FBitmap, ToFileSystemName(name));
    SetDocumentName(name);
}

void TForm1::ShowControlForm(const QString& name)
{
    ZOVControlForm->SetTargetName(name);
    ZOVControlForm->show();
    ZOVControlForm->raise();
    ZOVControlForm->activateWindow();
}

void TForm1::FormCreate(const QStringList& arguments)
{
    FBitmap = TBitmap();
    FCodec = std::make_unique<TZOV>();
    if (arguments.size() == 1)
        RunHandler(this, [&] { OpenByContent(arguments.first()); });
    else
        miOpenClick();
}

void TForm1::FormDestroy()
{
    FBitmap = TBitmap();
    FCodec.reset();
}

void TForm1::OpenByContent(const QString& name)
{
    const std::string fileName = ToFileSystemName(name);
    const TFileKind kind = SniffFileKind(fileName);
    switch (kind) {
    case TFileKind::Zov:
        OpenZov(name);
        return;
    case TFileKind::Bmp:
    case TFileKind::Png:
    case TFileKind::Jpeg:
        OpenBmp(name);
        return;
    case TFileKind::Gif:
    case TFileKind::Tiff:
    case TFileKind::WebP:
        break;
    }
    throw ZovError(fileName + " is a " + FileKindName(kind) +
                   " picture; zovview opens bitmap, PNG, JPEG and zov files");
}

void TForm1::miOpenClick()
{
    RunHandler(this, [&] {
        if (!OpenDialog1.Execute(this))
            return;
        OpenByContent(OpenDialog1.FileName);
    });
}

void TForm1::miSaveClick()
{
    RunHandler(this, [&] {
        if (FBitmap.Width() == 0) {
            Dialogs().ShowMessage(this, QStringLiteral("no source :("));
            return;
        }
        if (!SaveDialog1.Execute(this))
            return;
        const QString name = SaveDialog1.FileName;
        switch (SaveKindOf(name)) {
        case TSaveKind::Bitmap:
            SaveBmp(name);
            break;
        case TSaveKind::Zov:
            ShowControlForm(name);
            break;
        case TSaveKind::Unknown:
            Dialogs().ShowMessage(this, UnknownEndingMessage(name));
            break;
        }
    });
}

void TForm1::miAboutClick()
{
    RunHandler(this, [&] {
        Dialogs().ShowMessage(
            this, QStringLiteral("zov v0.1 viewer: views and makes zov pictures, by the zovview developers."));
    });
}
