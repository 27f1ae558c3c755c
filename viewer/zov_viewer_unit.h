// Unit zov_viewer_unit: the main window TForm1 with its File and Help menus.
// It holds the one open document.
#pragma once

#include "dialogs.h"
#include "image_control.h"

#include "../codec/bitmap.h"
#include "../codec/zov.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
struct TDocument;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Document flow. Each of these either completes or throws, leaving the
    // document, caption and title as they were.
    void SetDocumentName(const QString& name);
    void ShowImage();
    void OpenBmp(const QString& name);
    void OpenZov(const QString& name);
    void SaveBmp(const QString& name);
    void ShowControlForm(const QString& name);
    // Opens a bitmap, PNG, JPEG or zov file, told apart by its first bytes.
    void OpenByContent(const QString& name);

    // Handlers: each reports its own failures in the error box.
    void FormCreate(const QStringList& arguments);
    void FormDestroy();
    void miOpenClick();
    void miSaveClick();
    void miAboutClick();

    // The client area: the picture's size.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);

    // --- components, in their designed order ----------------------------------
    QMenu* miFile = nullptr;
    QAction* miOpen = nullptr;
    QAction* miSave = nullptr;
    TFileDialog OpenDialog1{TFileDialogKind::Open};
    TFileDialog SaveDialog1{TFileDialogKind::Save};
    TImage* Image1 = nullptr;
    QMenu* miHelp = nullptr;
    QAction* miAbout = nullptr;
    TImage* Image2 = nullptr;

    // --- document -----------------------------------------------------------
    QString FFileName;             // document name without folder
    TBitmap FBitmap;               // width 0: no document open
    std::unique_ptr<TZOV> FCodec;  // the same picture as planes

private:
    void Install(TDocument&& document);

    QWidget* FClient = nullptr;
};

extern TForm1* Form1;
