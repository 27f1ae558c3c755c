// The compression control window: sliders, trials, and the zov save.
// A save makes the reconstruction the document.
#include "zov_viewer_control.h"

#include "application.h"
#include "document.h"
#include "file_names.h"
#include "zov_viewer_unit.h"

#include "../codec/statistics.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

TZOVControlForm* ZOVControlForm = nullptr;

QString FormatFixed(std::int32_t n, std::int32_t d)
{
    return QString::fromStdString(::FormatFixed(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d)));
}

QString PermilleText(int position)
{
    return QStringLiteral("%1,%2%").arg(position / 10).arg(position % 10);
}

namespace {
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title, int left,
                        int top, int width, int height)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(left, top, width, height);
    return box;
}

// A label whose size follows its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QSlider* MakeTrackBar(QWidget* parent, const char* name, int position)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setGeometry(8, 16, 337, 25);
    slider->setRange(1, 999);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setValue(position);
    return slider;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, top, 105, 25);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void SetLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}
}  // namespace

TZOVControlForm::TZOVControlForm()
{
    setObjectName(QStringLiteral("ZOVControlForm"));
    setWindowTitle(QStringLiteral("zov control"));
    // Tool window: small title bar with a close button, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Only the main window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont designedFont(QStringLiteral("MS Sans Serif"));
    designedFont.setPixelSize(13);
    setFont(designedFont);
    setFixedSize(553, 161);
    move(434, 200);

    GroupBox1 = MakeGroupBox(this, "GroupBox1", QStringLiteral(" яркость "), 8, 0, 385, 49);
    GroupBox2 = MakeGroupBox(this, "GroupBox2", QStringLiteral(" цвет "), 8, 56, 385, 49);
    TrackBar1 = MakeTrackBar(GroupBox1, "TrackBar1", 333);
    Label1 = MakeLabel(GroupBox1, "Label1", QStringLiteral("33,3%"), 344, 16);
    Label2 = MakeLabel(GroupBox2, "Label2", QStringLiteral("3,3%"), 344, 16);
    TrackBar2 = MakeTrackBar(GroupBox2, "TrackBar2", 33);
    Button1 = MakeButton(this, "Button1", QStringLiteral("попробовать"), 8, 120);
    Button2 = MakeButton(this, "Button2", QStringLiteral("сохранить"), 288, 120);
    GroupBox3 = MakeGroupBox(this, "GroupBox3", QStringLiteral("size"), 400, 0, 65, 105);
    Label3 = MakeLabel(GroupBox3, "Label3", QString(), 8, 16);
    Label4 = MakeLabel(GroupBox3, "Label4", QString(), 8, 72);
    GroupBox4 = MakeGroupBox(this, "GroupBox4", QStringLiteral("result"), 400, 112, 145, 41);
    Label5 = MakeLabel(GroupBox4, "Label5", QString(), 8, 16);
    GroupBox5 = MakeGroupBox(this, "GroupBox5", QStringLiteral("BitsPerQ"), 472, 0, 73, 105);
    Label6 = MakeLabel(GroupBox5, "Label6", QString(), 8, 16);
    Label7 = MakeLabel(GroupBox5, "Label7", QString(), 8, 72);
    Label8 = MakeLabel(GroupBox4, "Label8", QString(), 80, 16);

    setTabOrder(TrackBar1, TrackBar2);
    setTabOrder(TrackBar2, Button1);
    setTabOrder(Button1, Button2);

    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TZOVControlForm::TrackBar1Change()
{
    SetLabelText(Label1, PermilleText(TrackBar1->value()));
}

void TZOVControlForm::TrackBar2Change()
{
    SetLabelText(Label2, PermilleText(TrackBar2->value()));
}

void TZOVControlForm::SetTargetName(const QString& name)
{
    FTargetName = name;
    setWindowTitle(QStringLiteral("zov control - ") + StripFolder(name));
}

void TZOVControlForm::Button1Click()
{
    RunHandler(this, [&] {
        Form1->Image1->setVisible(false);
        Form1->Image2->setVisible(true);
        TTrial trial;
        {
            TBusyCursor busy;
            trial = TryTargets(*Form1->FCodec, TrackBar1->value(), TrackBar2->value());
        }
        Form1->Image2->Draw(trial.Picture);
        SetLabelText(Label3, QString::fromStdString(trial.Statistics.LumaSize));
        SetLabelText(Label6, QString::fromStdString(trial.Statistics.LumaPerQ));
        SetLabelText(Label4, QString::fromStdString(trial.Statistics.ChromaSize));
        SetLabelText(Label7, QString::fromStdString(trial.Statistics.ChromaPerQ));
        SetLabelText(Label5, QString::fromStdString(trial.Statistics.TotalSize));
        SetLabelText(Label8, QString::fromStdString(trial.Statistics.TotalPerQ));
    });
}

void TZOVControlForm::Button2Click()
{
    RunHandler(this, [&] {
        TDocument saved;
        {
            TBusyCursor busy;
            saved = SaveZovDocument(*Form1->FCodec, TrackBar1->value(), TrackBar2->value(),
                                    ToFileSystemName(FTargetName));
        }
        // The file is written: only now are the document and its name replaced.
        Form1->SetDocumentName(FTargetName);
        Form1->FCodec = std::move(saved.Codec);
        Form1->Image1->Draw(saved.Bitmap);
        Form1->FBitmap = std::move(saved.Bitmap);
        close();
    });
}

void TZOVControlForm::FormCloseQuery(bool&)
{
    Form1->Image1->setVisible(true);
    Form1->Image2->setVisible(false);
}

void TZOVControlForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}
