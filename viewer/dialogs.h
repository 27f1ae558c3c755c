// The viewer's modal dialogs behind one small replaceable interface.
// Tests answer them and record what was shown; the Qt implementation is
// beside it.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QFileDialog;
class QMessageBox;

enum class TFileDialogKind { Open, Save };

class TViewerDialogs {
public:
    virtual ~TViewerDialogs() = default;
    // Runs an open or save dialog with the filters of file_names.h. On
    // entry `name` is the previous choice (empty: none; the dialog then
    // starts in the last folder used) and `filter` the filter to choose
    // first (empty: the kind's default); on acceptance they are the full
    // chosen name and the chosen filter. A save dialog gives a typed name
    // without an ending the chosen filter's ending, and asks before an
    // existing file is replaced; declining it is no choice. Returns false
    // when nothing was chosen.
    virtual bool RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name, QString& filter) = 0;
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
    bool RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name, QString& filter) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& title, const QString& text) override;

    static std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, TFileDialogKind kind,
                                                       const QString& name, const QString& filter = QString());
    static std::unique_ptr<QMessageBox> MakeWarningBox(QWidget* parent, const QString& text);
    static std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& title,
                                                     const QString& text);
};

// A file dialog of the main window: runs through Dialogs(), keeps the last
// chosen full name and filter, and remembers the folder for the next run.
class TFileDialog {
public:
    explicit TFileDialog(TFileDialogKind kind) : Kind(kind) {}
    bool Execute(QWidget* parent);

    const TFileDialogKind Kind;
    QString FileName;
    QString Filter;
};
