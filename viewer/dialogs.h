// The viewer's modal dialogs behind one small replaceable interface.
// Tests answer them and record what was shown; the Qt implementation is
// beside it.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QFileDialog;
class QMessageBox;

// Filter of both file dialogs: zov files first (and selected), then bitmaps.
extern const QString ViewerFileFilter;

enum class TFileDialogKind { Open, Save };

class TViewerDialogs {
public:
    virtual ~TViewerDialogs() = default;
    // Runs an open or save dialog with ViewerFileFilter. On entry `name` is
    // the previous choice; on acceptance it is the full chosen name. A save
    // dialog asks before a chosen existing file is replaced; declining it is
    // no choice. Returns false when nothing was chosen.
    virtual bool RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name) = 0;
    // Warning box titled "Warning" with one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // Error box: critical icon, one OK button.
    virtual void ShowError(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The dialogs in use; the Qt ones unless replaced. SetDialogs(nullptr)
// restores the Qt ones; the caller keeps ownership of a replacement.
TViewerDialogs& Dialogs();
void SetDialogs(TViewerDialogs* dialogs);

// The dialogs as Qt shows them. The Make functions build each dialog fully
// configured without running it.
class TQtDialogs : public TViewerDialogs {
public:
    bool RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& title, const QString& text) override;

    static std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, TFileDialogKind kind,
                                                       const QString& name);
    static std::unique_ptr<QMessageBox> MakeWarningBox(QWidget* parent, const QString& text);
    static std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& title,
                                                     const QString& text);
};

// A file dialog of the main window: runs through Dialogs() and keeps the last
// chosen full name, which the control window reads again when it saves.
class TFileDialog {
public:
    explicit TFileDialog(TFileDialogKind kind) : Kind(kind) {}
    bool Execute(QWidget* parent) { return Dialogs().RunFileDialog(parent, Kind, FileName); }

    const TFileDialogKind Kind;
    QString FileName;
};
