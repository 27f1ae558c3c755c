// The main window: menus, document flow, the picture area and start-up.
#include "zov_viewer_unit.h"

#include "application.h"
#include "document.h"
#include "file_names.h"
#include "settings.h"
#include "zov_viewer_control.h"

#include "../imageio/picture_kind.h"

#include <QAction>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

// Keeps one picture document open in the main window and lets a trial reconstruction be compared
// with it. The command line, the dialog, the recent list and drops all open through OpenByContent,
// which passes to OpenBmp or OpenZov; these load the file, let Install swap FBitmap and FCodec
// together, then name, show and remember it. Saving as a bitmap, PNG or JPEG writes FBitmap
// directly, while a zov name only brings up ZOVControlForm. Menus, title and zoom text are derived
// from FBitmap's width, the name fields and View's state, so UpdateActions and UpdateCaption have
// to run after these change.
TForm1* Form1 = nullptr;

namespace {
constexpr int DesignedClientWidth = 409;
constexpr int DesignedClientHeight = 128;
// The window frame's size before a window manager has drawn one: what a
// title bar and borders usually take.
const QSize FrameGuess(16, 48);

QString DesignedCaption()
{
    return TForm1::tr("zov v0.1 viewer");
}

// The object name stays the same in every language while the text is translated. Without keys the
// action gets no shortcut.
QAction* AddAction(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys = {})
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    return action;
}
}  // namespace

TForm1::TForm1()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(DesignedCaption());
    QFont designedFont(QStringLiteral("MS Sans Serif"));
    // A size in pixels does not follow the screen's dots per inch as a point size would.
    designedFont.setPixelSize(13);
    setFont(designedFont);
    setAcceptDrops(true);

    miFile = menuBar()->addMenu(tr("&File"));
    miFile->setObjectName(QStringLiteral("miFile"));
    miOpen = AddAction(miFile, "miOpen", tr("&Open"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    miSave = AddAction(miFile, "miSave", tr("&Save"), {QKeySequence(Qt::CTRL | Qt::Key_S)});
    miRecent = miFile->addMenu(tr("&Recent"));
    miRecent->setObjectName(QStringLiteral("miRecent"));
    miClose = AddAction(miFile, "miClose", tr("&Close"), {QKeySequence(Qt::CTRL | Qt::Key_W)});
    miFile->addSeparator();
    miQuit = AddAction(miFile, "miQuit", tr("&Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    miView = menuBar()->addMenu(tr("&View"));
    miView->setObjectName(QStringLiteral("miView"));
    // Ctrl+= is there because plus shares a key with = on many keyboards, so zooming in works
    // without Shift.
    miZoomIn = AddAction(miView, "miZoomIn", tr("Zoom &in"),
                         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    miZoomOut = AddAction(miView, "miZoomOut", tr("Zoom &out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    miFit = AddAction(miView, "miFit", tr("&Fit to window"), {QKeySequence(Qt::CTRL | Qt::Key_F)});
    miActualSize = AddAction(miView, "miActualSize", tr("&Actual size (1:1)"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    miView->addSeparator();
    miShowSource = AddAction(miView, "miShowSource", tr("Show the &source (or hold Space)"),
                             {QKeySequence(Qt::CTRL | Qt::Key_B)});
    miShowSource->setCheckable(true);
    miSplit = AddAction(miView, "miSplit", tr("S&plit view: source and try"), {QKeySequence(Qt::CTRL | Qt::Key_D)});
    miSplit->setCheckable(true);

    miHelp = menuBar()->addMenu(tr("&Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miAbout = AddAction(miHelp, "miAbout", tr("&About"));

    connect(miOpen, &QAction::triggered, this, [this] { miOpenClick(); });
    connect(miSave, &QAction::triggered, this, [this] { miSaveClick(); });
    connect(miClose, &QAction::triggered, this, [this] { CloseDocument(); });
    connect(miQuit, &QAction::triggered, this, [this] { close(); });
    connect(miAbout, &QAction::triggered, this, [this] { miAboutClick(); });

    View = new TPictureView(this);
    View->setObjectName(QStringLiteral("View"));
    // Lets eventFilter see View's key and focus events before View handles them.
    View->installEventFilter(this);
    setCentralWidget(View);
    connect(miZoomIn, &QAction::triggered, View, &TPictureView::ZoomIn);
    connect(miZoomOut, &QAction::triggered, View, &TPictureView::ZoomOut);
    connect(miFit, &QAction::triggered, View, &TPictureView::FitToWindow);
    connect(miActualSize, &QAction::triggered, View, &TPictureView::ActualSize);
    // Connected to toggled rather than triggered, so View also follows when code changes the check
    // mark.
    connect(miShowSource, &QAction::toggled, View, &TPictureView::SetSourceToggled);
    connect(miSplit, &QAction::toggled, View, &TPictureView::SetSplit);
    // The handler uses ZoomLabel, which is created further down; nothing in between may make View
    // emit ViewChanged.
    connect(View, &TPictureView::ViewChanged, this, [this] {
        UpdateCaption();
        ZoomLabel->setText(ZoomText());
    });

    ZoomLabel = new QLabel(this);
    ZoomLabel->setObjectName(QStringLiteral("ZoomLabel"));
    // A permanent widget stays visible while ShowNote's message is up; widgets added with
    // addWidget, such as TryProgress, are covered by it meanwhile.
    statusBar()->addPermanentWidget(ZoomLabel);
    TryProgress = new QProgressBar(this);
    TryProgress->setObjectName(QStringLiteral("TryProgress"));
    TryProgress->setRange(0, 0);  // busy: the encoder tells no progress
    TryProgress->setMaximumWidth(120);
    TryProgress->setFormat(tr("trying"));
    TryProgress->hide();
    statusBar()->addWidget(TryProgress);

    UpdateRecentMenu();
    UpdateActions();
    // Sizing comes last because SetClientSize measures what the menu bar and status bar take
    // around View, so both must already have their contents.
    SetClientSize(DesignedClientWidth, DesignedClientHeight);
    move(192, 116);
}

TForm1::~TForm1()
{
    FormDestroy();
}

// Measured on the viewport, so scroll bars that take room are not counted.
int TForm1::ClientWidth() const
{
    return View->viewport()->width();
}

int TForm1::ClientHeight() const
{
    return View->viewport()->height();
}

// Sizes the window by way of View: what the window has beyond View is added to the wanted size. If
// the window is 640 x 480 and View 640 x 430, the surroundings take 0 x 50, and asking for 409 x
// 128 resizes the window to 409 x 178. The layout must be current before the measuring, or the
// difference would come from old sizes.
void TForm1::SetClientSize(int width, int height)
{
    // Laid out at once (menu bar included), so that the sizes hold before
    // the window is shown.
    layout()->invalidate();
    layout()->activate();
    const QSize around = size() - View->size();
    resize(QSize(width, height) + around);
    layout()->invalidate();
    layout()->activate();
    LayOutView();
}

void TForm1::LayOutView()
{
    // A hidden scroll area lays out its viewport and scroll bars only when
    // it gets its resize event, which Qt holds back until it is shown.
    if (!View->isVisible()) {
        QResizeEvent event(View->size(), View->size());
        QCoreApplication::sendEvent(View, &event);
    }
}

// The screen's free area less the window frame and less what surrounds View. With 1920 x 1040
// free, the guessed frame of 16 x 48 and surroundings of 0 x 50, a picture may take 1904 x 942.
QSize TForm1::AvailableClientSize() const
{
    const QRect area = screen()->availableGeometry();
    // Equal frame and window sizes mean that no frame is known yet, so the guess stands in for it.
    const QSize frame = isVisible() && frameGeometry().size() != size() ? frameGeometry().size() - size()
                                                                        : FrameGuess;
    return area.size() - frame - (size() - View->size());
}

void TForm1::KeepOnScreen()
{
    const QRect area = screen()->availableGeometry();
    const QSize frame = isVisible() && frameGeometry().size() != size() ? frameGeometry().size() : size() + FrameGuess;
    QPoint at = pos();
    // QRect::right() is the last column inside, hence the + 1. With columns 0 to 1919 and a frame
    // 800 wide, x = 1500 becomes 1120. The outer max wins when the window is larger than the area,
    // so the left edge, and likewise the top with its title bar, stays in reach.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    if (at != pos())
        move(at);
}

// Builds the title from the inside out. In English, a saved reconstruction a.zov with a try on
// view reads "a.zov (reconstruction) [try] - zov viewer". The bracketed part appears only while
// View has a reconstruction to compare with.
QString TForm1::Caption(bool withShown) const
{
    // Both tests must hold, so CloseDocument has to empty the bitmap and clear FNamed before it
    // updates the caption.
    if (FBitmap.Width() == 0 && !FNamed)
        return DesignedCaption();
    QString name = FReconstruction ? tr("%1 (reconstruction)").arg(FFileName) : FFileName;
    if (withShown && View->HasReconstruction()) {
        const QString shown = View->Shown() == TShownPicture::Source   ? tr("[source]")
                              : View->Shown() == TShownPicture::Split ? tr("[source | try]")
                                                                      : tr("[try]");
        name += QLatin1Char(' ') + shown;
    }
    return tr("%1 - zov viewer").arg(name);
}

QString TForm1::DocumentCaption() const
{
    return Caption(false);
}

void TForm1::UpdateCaption()
{
    setWindowTitle(Caption(true));
}

// Rounds to whole percent: a fitted zoom of 0.333 gives "zoom 33% (fit)" in English. Empty while
// no document is open.
QString TForm1::ZoomText() const
{
    if (FBitmap.Width() == 0)
        return QString();
    const QString percent = QString::number(std::lround(View->Zoom() * 100)) + QLatin1Char('%');
    return View->Fitted() ? tr("zoom %1 (fit)").arg(percent) : tr("zoom %1").arg(percent);
}

// Reads the state of FBitmap and View, so call it after both have been changed. Open, Recent, Quit
// and About are not touched here.
void TForm1::UpdateActions()
{
    const bool open = FBitmap.Width() > 0;
    for (QAction* action : {miSave, miClose, miZoomIn, miZoomOut, miFit, miActualSize})
        action->setEnabled(open);
    const bool compare = View->HasReconstruction();
    miShowSource->setEnabled(compare);
    miSplit->setEnabled(compare);
    ZoomLabel->setText(ZoomText());
}

void TForm1::UpdateRecentMenu()
{
    // Clearing also deletes the menu's own old actions, and their connections go with them.
    miRecent->clear();
    const QStringList names = RecentFiles();
    for (const QString& name : names) {
        QAction* action = miRecent->addAction(name);
        // The name is captured by value, since the list is gone by the time the entry is chosen.
        connect(action, &QAction::triggered, this, [this, name] { OpenRecent(name); });
    }
    miRecent->setEnabled(!names.isEmpty());
}

void TForm1::Remember(const QString& name)
{
    // Stored as an absolute path, so that the entry still finds the file when the working folder
    // differs.
    AddRecentFile(QFileInfo(name).absoluteFilePath());
    UpdateRecentMenu();
}

// Also clears the reconstruction mark, so a caller that wants the mark must set it afterwards, as
// InstallReconstruction does. The application title gets the caption without the part about what
// View shows.
void TForm1::SetDocumentName(const QString& name)
{
    FFileName = StripFolder(name);
    FNamed = true;
    FReconstruction = false;
    UpdateCaption();
    SetApplicationTitle(DocumentCaption());
}

// The window is sized before the zoom is chosen, because fitting depends on the room View has.
// KeepOnScreen comes after, since it needs the final size.
void TForm1::ShowImage()
{
    View->SetSource(ToQImage(FBitmap));
    const QSize picture(FBitmap.Width(), FBitmap.Height());
    const QSize room = AvailableClientSize();
    if (picture.width() <= room.width() && picture.height() <= room.height()) {
        SetClientSize(picture.width(), picture.height());
        View->ActualSize();
    } else {
        const double zoom = View->FitZoomFor(room);
        // The products are cut to whole pixels, and at least 1 is kept: 8000 x 2 at a zoom of 0.2
        // gives 1600 x 0.4, which becomes 1600 x 1.
        SetClientSize(std::max(1, static_cast<int>(picture.width() * zoom)),
                      std::max(1, static_cast<int>(picture.height() * zoom)));
        View->FitToWindow();
    }
    LayOutView();
    KeepOnScreen();
    UpdateActions();
}

// Replaces bitmap and codec together, as both must describe the same picture, and only then tells
// the control window, which thus finds the new document. Name, view, caption and menus are left to
// the caller.
void TForm1::Install(TDocument&& document)
{
    FBitmap = std::move(document.Bitmap);
    FCodec = std::move(document.Codec);
    if (ZOVControlForm != nullptr)
        ZOVControlForm->DocumentChanged();
}

// Both opens read into a new document and replace the open one only once
// the whole file has been read, so a failed open changes nothing.
void TForm1::OpenBmp(const QString& name)
{
    Install(OpenBitmapDocument(ToFileSystemName(name)));
    SetDocumentName(name);
    ShowImage();
    Remember(name);
}

void TForm1::OpenZov(const QString& name)
{
    Install(OpenZovDocument(ToFileSystemName(name)));
    SetDocumentName(name);
    ShowImage();
    Remember(name);
}

// Writes the document as it is and takes the new name only after the write, so a throw from
// writing keeps the old name. Saving a reconstruction this way also removes its mark from the
// caption.
void TForm1::SaveBmp(const QString& name)
{
    if (ZOVControlForm != nullptr)
        ZOVControlForm->FinishTry();
    SaveBitmapDocument(FBitmap, ToFileSystemName(name));
    SetDocumentName(name);
    Remember(name);
}

void TForm1::InstallReconstruction(TDocument&& document, const QString& name)
{
    Install(std::move(document));
    SetDocumentName(name);
    // Must follow SetDocumentName, which clears the flag; the application title is then set again
    // to include the mark. Unlike ShowImage, this path leaves the window's size alone.
    FReconstruction = true;
    SetApplicationTitle(DocumentCaption());
    View->SetSource(ToQImage(FBitmap));
    UpdateCaption();
    UpdateActions();
    Remember(name);
}

// Writes no file: it hands the name over and brings the control window to the front.
// ZOVControlForm must already exist.
void TForm1::ShowControlForm(const QString& name)
{
    ZOVControlForm->SetTargetName(name);
    ZOVControlForm->show();
    ZOVControlForm->raise();
    ZOVControlForm->activateWindow();
}

// Goes by the content, so a PNG named x.bmp still opens as a PNG. Throws for kinds that are
// recognised but not supported, so handlers call it inside RunHandler.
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

void TForm1::CloseDocument()
{
    if (ZOVControlForm != nullptr)
        ZOVControlForm->close();
    // The empty document gets a fresh codec object rather than a null pointer, so FCodec can still
    // be dereferenced with nothing open.
    Install(TDocument{TBitmap(), std::make_shared<TZOV>()});
    FFileName = QString();
    FNamed = false;
    FReconstruction = false;
    View->SetSource(QImage());
    UpdateCaption();
    SetApplicationTitle(ProgramTitle);
    UpdateActions();
}

// Changes only what View shows. FBitmap and FCodec stay as they are, so a bitmap save during a
// trial still writes the document and not the try.
void TForm1::ShowTrial(const QImage& reconstruction)
{
    View->SetReconstruction(reconstruction);
    UpdateActions();
    UpdateCaption();
}

void TForm1::HideTrial()
{
    View->SetReconstruction(QImage());
    UpdateActions();
    UpdateCaption();
}

void TForm1::SetTrying(bool trying)
{
    TryProgress->setVisible(trying);
}

void TForm1::ShowNote(const QString& text)
{
    // The note disappears after 20000 ms, that is 20 seconds.
    statusBar()->showMessage(text, 20000);
}

// Exactly one argument is opened as a file; with none, or with several, the open dialog appears
// instead.
void TForm1::FormCreate(const QStringList& arguments)
{
    FBitmap = TBitmap();
    FCodec = std::make_shared<TZOV>();
    if (arguments.size() == 1)
        RunHandler(this, [&] { OpenByContent(arguments.first()); });
    else
        miOpenClick();
}

// Releases this window's share of the codec; the object lives on while another shared pointer
// holds it. A second call finds both members already empty.
void TForm1::FormDestroy()
{
    FBitmap = TBitmap();
    FCodec.reset();
}

void TForm1::miOpenClick()
{
    RunHandler(this, [&] {
        if (!OpenDialog1.Execute(this))
            return;
        OpenByContent(OpenDialog1.FileName);
    });
}

void TForm1::OpenRecent(const QString& name)
{
    RunHandler(this, [&] {
        // A file that has gone is taken off the list, and the open is still attempted afterwards.
        if (!QFileInfo::exists(name)) {
            RemoveRecentFile(name);
            UpdateRecentMenu();
        }
        OpenByContent(name);
    });
}

void TForm1::miSaveClick()
{
    RunHandler(this, [&] {
        if (FBitmap.Width() == 0) {
            Dialogs().ShowMessage(this, tr("no source :("));
            return;
        }
        if (!SaveDialog1.Execute(this))
            return;
        const QString name = SaveDialog1.FileName;
        // The ending of the chosen name decides the format. For zov nothing is written yet, and
        // the document keeps its name until the control window saves.
        switch (SaveKindOf(name)) {
        case TSaveKind::Bitmap:
        case TSaveKind::Png:
        case TSaveKind::Jpeg:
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
        Dialogs().ShowMessage(this, tr("zov v0.1 viewer: views and makes zov pictures, by the zovview developers."));
    });
}

// Accepts without asking, so closing the window is never refused here and no question about saving
// appears.
void TForm1::closeEvent(QCloseEvent* event)
{
    // A try still running finishes on its worker and is dropped; the
    // control window's end waits for it.
    if (ZOVControlForm != nullptr)
        ZOVControlForm->close();
    event->accept();
}

bool TForm1::HoldSourceKey(const QKeyEvent* key, bool held)
{
    if (key->key() != CompareKey || key->modifiers() != Qt::NoModifier)
        return false;
    // A held key sends repeated events. They are swallowed without effect, so the source is
    // switched once on the first press and once on the real release.
    if (!key->isAutoRepeat())
        View->SetSourceHeld(held);
    return true;
}

// Catches the compare key while View has the focus; keyPressEvent and keyReleaseEvent cover keys
// that reach the window itself.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == View && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        HoldSourceKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress))
        return true;
    // Once the focus is lost the key's release goes elsewhere, and without this the source would
    // stay on view. The event still travels on to View.
    if (watched == View && event->type() == QEvent::FocusOut)
        View->SetSourceHeld(false);
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (!HoldSourceKey(event, true))
        QMainWindow::keyPressEvent(event);
}

void TForm1::keyReleaseEvent(QKeyEvent* event)
{
    if (!HoldSourceKey(event, false))
        QMainWindow::keyReleaseEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the first item counts, and it must be a local file. Whether its content can be opened
    // is found out at the drop.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString name = urls.first().toLocalFile();
    RunHandler(this, [&] { OpenByContent(name); });
}
