// Unit zov_viewer_unit: the main window TForm1 with its File, View and Help
// menus. It holds the one open document and shows it in a scroll area.
#pragma once

#include "dialogs.h"
#include "picture_view.h"

#include "../codec/bitmap.h"
#include "../codec/zov.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
struct TDocument;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Document flow. Each of these either completes or throws, leaving the
    // document, caption and title as they were.
    void SetDocumentName(const QString& name);
    // Shows FBitmap: the window takes the picture's size when it fits the
    // screen's available area, else the largest size that does, with the
    // picture fitted.
    void ShowImage();
    void OpenBmp(const QString& name);
    void OpenZov(const QString& name);
    void SaveBmp(const QString& name);
    void ShowControlForm(const QString& name);
    // Opens a bitmap, PNG, JPEG or zov file, told apart by its first bytes.
    void OpenByContent(const QString& name);
    // Closes the document: nothing is open afterwards.
    void CloseDocument();
    // A zov save made the reconstruction the document.
    void InstallReconstruction(TDocument&& document, const QString& name);

    // Trial reconstruction shown in place of the picture (before and after
    // then compare the two); Hide drops it.
    void ShowTrial(const QImage& reconstruction);
    void HideTrial();
    // A try is running (progress in the status bar).
    void SetTrying(bool trying);
    // A note in the status bar, such as a warning about a picture read.
    void ShowNote(const QString& text);

    // Handlers: each reports its own failures in the error box.
    void FormCreate(const QStringList& arguments);
    void FormDestroy();
    void miOpenClick();
    void miSaveClick();
    void miAboutClick();
    void OpenRecent(const QString& name);

    // The client area: the visible part of the picture area.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);
    // The caption without what the view shows: the document's name, or the
    // designed caption while nothing is open.
    QString DocumentCaption() const;
    // The zoom as the status bar shows it.
    QString ZoomText() const;

    // --- components, in their designed order, and the added ones ----------
    QMenu* miFile = nullptr;
    QAction* miOpen = nullptr;
    QAction* miSave = nullptr;
    QMenu* miRecent = nullptr;
    QAction* miClose = nullptr;
    QAction* miQuit = nullptr;
    TFileDialog OpenDialog1{TFileDialogKind::Open};
    TFileDialog SaveDialog1{TFileDialogKind::Save};
    TPictureView* View = nullptr;
    QMenu* miView = nullptr;
    QAction* miZoomIn = nullptr;
    QAction* miZoomOut = nullptr;
    QAction* miFit = nullptr;
    QAction* miActualSize = nullptr;
    QAction* miShowSource = nullptr;
    QAction* miSplit = nullptr;
    QMenu* miHelp = nullptr;
    QAction* miAbout = nullptr;
    QLabel* ZoomLabel = nullptr;
    QProgressBar* TryProgress = nullptr;

    // --- document -----------------------------------------------------------
    QString FFileName;             // document name without folder
    TBitmap FBitmap;               // width 0: no document open
    std::shared_ptr<TZOV> FCodec;  // the same picture as planes
    bool FReconstruction = false;  // the document is a zov save's reconstruction

    // The key held to show the source in place of the reconstruction.
    static constexpr Qt::Key CompareKey = Qt::Key_Space;

protected:
    void closeEvent(class QCloseEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override;
    void keyReleaseEvent(class QKeyEvent* event) override;
    void dragEnterEvent(class QDragEnterEvent* event) override;
    void dropEvent(class QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FNamed = false;  // SetDocumentName ran since the last close
    // CompareKey without modifiers pressed (held) or released: shows or
    // hides the source. False for any other key, which is not handled.
    bool HoldSourceKey(const class QKeyEvent* key, bool held);
    void Install(TDocument&& document);
    // The caption, with what the view shows or without it.
    QString Caption(bool withShown) const;
    void UpdateCaption();
    void UpdateActions();
    void UpdateRecentMenu();
    void Remember(const QString& name);
    // The area a window's client may take on this screen.
    QSize AvailableClientSize() const;
    void KeepOnScreen();
    void LayOutView();
};

extern TForm1* Form1;
