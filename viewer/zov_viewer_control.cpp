// The compression control window: sliders, tries on a worker, and the zov
// save. A save makes the reconstruction the document.
#include "zov_viewer_control.h"

#include "application.h"
#include "document.h"
#include "file_names.h"
#include "language.h"
#include "trial_runner.h"
#include "zov_viewer_unit.h"

#include "../codec/statistics.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

// Builds the control window, sends its settings to trial encodings and saves the document as a zov
// file. Button1Click packs document and settings into a request with a new ticket; TrialFinished
// shows the result if ticket and codec are still the current ones. FTicket ties these together:
// raising it disowns a try that is still under way. Changed settings pass through SlidersMoved,
// which greys the figures and can start the automatic try. Saving waits for the worker first,
// because a try and a save use the same codec object.
TZOVControlForm* ZOVControlForm = nullptr;

// Calls the overload with three arguments, so this does not recurse.
QString FormatFixed(std::int32_t n, std::int32_t d)
{
    return QString::fromStdString(::FormatFixed(n, d, DecimalSeparator()));
}

// Integer division splits off the tenths: with a comma as separator 333 becomes 33,3% and 5
// becomes 0,5%.
QString PermilleText(int position)
{
    return QStringLiteral("%1%2%3%").arg(position / 10).arg(QLatin1Char(DecimalSeparator())).arg(position % 10);
}

QString FileFiguresText(std::uint64_t fileBytes, int width, int height, double psnr, double quality)
{
    const QChar sep = QLatin1Char(DecimalSeparator());
    auto number = [&](double value, int decimals) {
        return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), sep);
    };
    // Counts at least one pixel, so an empty picture does not divide by zero.
    const double pixels = std::max(1.0, static_cast<double>(width) * height);
    // The picture as a plain 24-bit bitmap file: header and padded rows.
    const double bitmapBytes =
        54.0 + static_cast<double>((3 * std::int64_t{width} + 3) / 4 * 4) * static_cast<double>(height);
    // Also a divisor, hence at least 1. For example, 101 pixels take 303 bytes, padded to 304, so
    // 100 rows and the header make a bitmap of 30454 bytes; a file of 10000 bytes is then shown as
    // 1:3.0.
    const double bytes = std::max<double>(1, static_cast<double>(fileBytes));
    // PSNR is infinite when both pictures are identical.
    const QString db = std::isinf(psnr) ? QStringLiteral("∞") : number(psnr, 2);
    // The ratio is cut to one decimal, not rounded: 2.99 shows as 2.9, so the saving is not
    // overstated.
    QString text = TZOVControlForm::tr("%1 bytes, %2 bits per pixel, 1:%3, PSNR %4 dB")
                       .arg(fileBytes)
                       .arg(number(8.0 * fileBytes / pixels, 2))
                       .arg(number(std::floor(bitmapBytes / bytes * 10) / 10, 1))
                       .arg(db);
    // A negative quality, the default in TTrialResult, leaves this part out.
    if (quality >= 0)
        text += TZOVControlForm::tr(", quality %1").arg(number(quality, 3));
    return text;
}

namespace {
// The Qt parent owns the box and deletes it; the same holds for the other controls made by these
// helpers.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The range is set before the position: a new slider runs from 0 to 99 and would cut 333 down to
// 99.
QSlider* MakeTrackBar(QWidget* parent, const char* name, int position)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(1, 999);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setValue(position);
    return slider;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Room a label needs for the widest of its texts.
int TextWidth(const QFontMetrics& metrics, const QStringList& texts)
{
    int width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width;
}

// A group box as wide as designed, or as its title and contents need.
int BoxWidth(const QGroupBox* box, int designed, int contentRight)
{
    const int title = box->fontMetrics().horizontalAdvance(box->title()) + 16;
    // Contents that end at 74 widen a box designed for 65 to 80.
    return std::max({designed, title, contentRight + 6});
}
}  // namespace

// Controls get their starting values first and are connected last, so building the window neither
// greys figures nor starts a try. LayOut has to wait until the controls exist, because it measures
// their texts.
TZOVControlForm::TZOVControlForm()
{
    setObjectName(QStringLiteral("ZOVControlForm"));
    setWindowTitle(tr("zov control"));
    // Tool window: small title bar with a close button, fixed size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Only the main window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont designedFont(QStringLiteral("MS Sans Serif"));
    designedFont.setPixelSize(13);
    setFont(designedFont);

    GroupBox1 = MakeGroupBox(this, "GroupBox1", tr(" яркость "));
    GroupBox2 = MakeGroupBox(this, "GroupBox2", tr(" цвет "));
    TrackBar1 = MakeTrackBar(GroupBox1, "TrackBar1", 333);
    Label1 = MakeLabel(GroupBox1, "Label1", PermilleText(333));
    Label2 = MakeLabel(GroupBox2, "Label2", PermilleText(33));
    TrackBar2 = MakeTrackBar(GroupBox2, "TrackBar2", 33);
    Button1 = MakeButton(this, "Button1", tr("попробовать"));
    Button2 = MakeButton(this, "Button2", tr("сохранить"));
    GroupBox3 = MakeGroupBox(this, "GroupBox3", tr("size"));
    Label3 = MakeLabel(GroupBox3, "Label3", QString());
    Label4 = MakeLabel(GroupBox3, "Label4", QString());
    GroupBox4 = MakeGroupBox(this, "GroupBox4", tr("result"));
    Label5 = MakeLabel(GroupBox4, "Label5", QString());
    GroupBox5 = MakeGroupBox(this, "GroupBox5", tr("BitsPerQ"));
    Label6 = MakeLabel(GroupBox5, "Label6", QString());
    Label7 = MakeLabel(GroupBox5, "Label7", QString());
    Label8 = MakeLabel(GroupBox4, "Label8", QString());
    AutoTry = new QCheckBox(tr("авто"), this);
    AutoTry->setObjectName(QStringLiteral("AutoTry"));
    AutoTry->setToolTip(tr("Try by itself shortly after the sliders stop"));
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 0);  // busy: the encoder tells no progress
    Progress->setTextVisible(false);
    Progress->hide();

    GroupBox6 = MakeGroupBox(this, "GroupBox6", tr(" способ "));
    ModeBox = new QComboBox(GroupBox6);
    ModeBox->setObjectName(QStringLiteral("ModeBox"));
    // The order matters: Choice casts the index straight to TRateMode. A further entry would also
    // need the upper limit of 3 there raised.
    ModeBox->addItems({tr("промилле"), tr("качество"), tr("размер"), tr("PSNR")});
    QualityBar = MakeTrackBar(GroupBox6, "QualityBar", 75);
    // Narrows the 1 to 999 set by MakeTrackBar; 75 lies in both ranges and is kept.
    QualityBar->setRange(1, 100);
    Label10 = MakeLabel(GroupBox6, "Label10", QStringLiteral("75"));
    SizeBox = new QSpinBox(GroupBox6);
    SizeBox->setObjectName(QStringLiteral("SizeBox"));
    SizeBox->setRange(1, 1000000);
    SizeBox->setValue(100);
    SizeBox->setSuffix(tr(" K"));
    PsnrBox = new QDoubleSpinBox(GroupBox6);
    PsnrBox->setObjectName(QStringLiteral("PsnrBox"));
    PsnrBox->setRange(10, 80);
    PsnrBox->setDecimals(1);
    PsnrBox->setSingleStep(0.5);
    PsnrBox->setValue(35);
    PsnrBox->setSuffix(tr(" dB"));
    GroupBox7 = MakeGroupBox(this, "GroupBox7", tr(" файл "));
    Label9 = MakeLabel(GroupBox7, "Label9", QString());
    ModeChanged();
    LayOut();
    move(434, 200);

    setTabOrder(TrackBar1, TrackBar2);
    setTabOrder(TrackBar2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, AutoTry);
    setTabOrder(AutoTry, ModeBox);

    // The runner belongs to this window's thread and emits its signals there, so the connected
    // methods may touch widgets.
    FRunner = new TTrialRunner(this);
    connect(FRunner, &TTrialRunner::Finished, this, &TZOVControlForm::TrialFinished);
    connect(FRunner, &TTrialRunner::Failed, this, &TZOVControlForm::TrialFailed);
    // Starting a running timer begins its interval anew, so a row of slider moves ends in one try,
    // AutoTryDelayMs after the last move.
    AutoTryTimer.setSingleShot(true);
    AutoTryTimer.setInterval(AutoTryDelayMs);
    connect(&AutoTryTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            Button1Click();
    });
    // Ticking the box schedules a try for stale figures; current ones need none.
    connect(AutoTry, &QCheckBox::toggled, this, [this](bool on) {
        if (on && FStale)
            AutoTryTimer.start();
    });

    connect(ModeBox, &QComboBox::currentIndexChanged, this, [this] {
        ModeChanged();
        SlidersMoved();
    });
    connect(QualityBar, &QSlider::valueChanged, this, [this](int value) {
        Label10->setText(QString::number(value));
        SlidersMoved();
    });
    connect(SizeBox, &QSpinBox::valueChanged, this, [this] { SlidersMoved(); });
    connect(PsnrBox, &QDoubleSpinBox::valueChanged, this, [this] { SlidersMoved(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// The runner, a child, is destroyed with the window and waits for the try
// in work, so no worker outlives the codec's tables.
TZOVControlForm::~TZOVControlForm()
{
    // Deleted here rather than by QWidget's own clean-up of children, so the wait happens while
    // this window's members still exist.
    delete FRunner;
}

// Places the controls by hand from the widths of their texts, with the designed sizes as lower
// limits. Widths build up from left to right: the left column fixes where the sizes start, those
// fix where the next box starts, and the right edges decide the window's width. It has to run
// again whenever a label's text may have grown.
void TZOVControlForm::LayOut()
{
    const QFontMetrics metrics = fontMetrics();
    const QString sep{QLatin1Char(DecimalSeparator())};
    // Figures are laid out for the texts they show and for a size of up to
    // five digits of K, so that ordinary tries never move the window.
    const QString sizeSample = QStringLiteral("99999") + sep + QStringLiteral("99K");
    const QString perQSample = QStringLiteral("99") + sep + QStringLiteral("99");
    // The present texts are measured along with the samples, so an unusually long one still widens
    // its column.
    const int percent = TextWidth(metrics, {PermilleText(999), Label1->text(), Label2->text()});
    const int sizes = TextWidth(metrics, {sizeSample, Label3->text(), Label4->text(), Label5->text()});
    const int perQ = TextWidth(metrics, {perQSample, Label6->text(), Label7->text(), Label8->text()});

    // Left column: sliders, their percentages, and the buttons with the
    // automatic try and the progress bar between them.
    const int button = std::max({105, Button1->sizeHint().width(), Button2->sizeHint().width()});
    const QSize check = AutoTry->sizeHint();
    // A gap, the check box, a gap, at least 24 pixels of progress bar and a last gap.
    const int between = 8 + check.width() + 8 + 24 + 8;
    const int right = std::max(288, 8 + button + between);
    // Lines up the right edges of Button2 and the group boxes: a 105 pixel button at 288 ends at
    // 393, which is 8 + 385. Wider buttons push both edges outwards together.
    const int left = std::max(BoxWidth(GroupBox1, 385, 344 + percent), right + button - 8);
    GroupBox1->setGeometry(8, 0, left, 49);
    GroupBox2->setGeometry(8, 56, left, 49);
    TrackBar1->setGeometry(8, 16, 337, 25);
    TrackBar2->setGeometry(8, 16, 337, 25);
    Label1->setGeometry(344, 16, percent, Label1->sizeHint().height());
    Label2->setGeometry(344, 16, percent, Label2->sizeHint().height());
    Button1->setGeometry(8, 120, button, 25);
    Button2->setGeometry(right, 120, button, 25);
    // QRect's right() is the last pixel inside, x + width - 1, so adding 9 leaves a gap of 8.
    const int gapLeft = Button1->geometry().right() + 9;
    const int gapRight = Button2->x() - 8;
    AutoTry->setGeometry(gapLeft, 120 + (25 - check.height()) / 2, check.width(), check.height());
    const int barLeft = AutoTry->geometry().right() + 9;
    Progress->setGeometry(barLeft, 125, std::max(16, gapRight - barLeft), 15);

    // Right columns: sizes, bits per coefficient, and the totals below.
    const int sizeX = 8 + left + 7;
    const int sizeWidth = BoxWidth(GroupBox3, 65, 8 + sizes);
    GroupBox3->setGeometry(sizeX, 0, sizeWidth, 105);
    const int perQX = sizeX + sizeWidth + 7;
    const int perQWidth = BoxWidth(GroupBox5, 73, 8 + perQ);
    GroupBox5->setGeometry(perQX, 0, perQWidth, 105);
    const int totalPerQX = std::max(80, 8 + sizes + 8);
    // The totals box spans the two boxes above it and the gap between them, unless its own figures
    // need more.
    const int totalWidth = BoxWidth(GroupBox4, std::max(145, perQX + perQWidth - sizeX), totalPerQX + perQ);
    GroupBox4->setGeometry(sizeX, 112, totalWidth, 41);
    const int line = metrics.height();
    Label3->setGeometry(8, 16, sizes, line);
    Label4->setGeometry(8, 72, sizes, line);
    Label6->setGeometry(8, 16, perQ, line);
    Label7->setGeometry(8, 72, perQ, line);
    Label5->setGeometry(8, 16, sizes, line);
    Label8->setGeometry(totalPerQX, 16, perQ, line);

    // Below the designed window: how the steps are chosen, and the file.
    GroupBox6->setGeometry(8, 168, left, 49);
    const int combo = ModeBox->sizeHint().width();
    ModeBox->setGeometry(8, 16, combo, ModeBox->sizeHint().height());
    const int controlX = 8 + combo + 8;
    const int value = TextWidth(metrics, {QStringLiteral("100")});
    // The slider takes what the combo box and the value leave over, but at least 40 pixels.
    QualityBar->setGeometry(controlX, 16, std::max(40, left - controlX - 8 - value - 8), 25);
    Label10->setGeometry(QualityBar->geometry().right() + 5, 20, value, line);
    const int spin = std::max(SizeBox->sizeHint().width(), PsnrBox->sizeHint().width());
    // SizeBox, PsnrBox and QualityBar start at the same spot; ModeChanged lets at most one of them
    // show.
    SizeBox->setGeometry(controlX, 16, spin, SizeBox->sizeHint().height());
    PsnrBox->setGeometry(controlX, 16, spin, PsnrBox->sizeHint().height());
    // Long sample figures reserve the room in advance, so that a finished try seldom changes the
    // window's width.
    const int figures = TextWidth(metrics, {Label9->text(), FileFiguresText(99999999, 4095, 4095, 99.99, 99.999)});
    int width = std::max({553, GroupBox5->geometry().right() + 9, GroupBox4->geometry().right() + 9,
                          8 + 8 + figures + 8 + 8});
    GroupBox7->setGeometry(8, 224, width - 16, 41);
    Label9->setGeometry(8, 16, figures, line);
    // Set anew on each call, so the window can grow with its texts although the user cannot resize
    // it.
    setFixedSize(width, 273);
}

// Reads the controls whatever the mode is, so hidden or disabled ones pass their last values
// along.
TRateChoice TZOVControlForm::Choice() const
{
    TRateChoice choice;
    // A combo box without a selection has index -1; the clamp turns that into the first mode.
    choice.Mode = static_cast<TRateMode>(std::clamp(ModeBox->currentIndex(), 0, 3));
    choice.LumaTarget = TrackBar1->value();
    choice.ChromaTarget = TrackBar2->value();
    choice.Quality = QualityBar->value();
    // K stands for 1024 bytes: 100 K is 102400.
    choice.SizeBytes = static_cast<std::uint64_t>(SizeBox->value()) * 1024;
    choice.Psnr = PsnrBox->value();
    return choice;
}

void TZOVControlForm::ModeChanged()
{
    const TRateMode mode = Choice().Mode;
    // The per-mille sliders choose only in their own mode.
    TrackBar1->setEnabled(mode == TRateMode::PerMille);
    TrackBar2->setEnabled(mode == TRateMode::PerMille);
    QualityBar->setVisible(mode == TRateMode::Quality);
    Label10->setVisible(mode == TRateMode::Quality);
    SizeBox->setVisible(mode == TRateMode::Size);
    PsnrBox->setVisible(mode == TRateMode::Psnr);
}

void TZOVControlForm::TrackBar1Change()
{
    Label1->setText(PermilleText(TrackBar1->value()));
    SlidersMoved();
}

void TZOVControlForm::TrackBar2Change()
{
    Label2->setText(PermilleText(TrackBar2->value()));
    SlidersMoved();
}

void TZOVControlForm::SlidersMoved()
{
    // The percentage or value just written may be wider than the one measured before.
    LayOut();
    MarkStale(true);
    if (AutoTry->isChecked())
        AutoTryTimer.start();
}

void TZOVControlForm::MarkStale(bool stale)
{
    FStale = stale;
    // Greyed figures are from other positions than the sliders show.
    for (QLabel* label : {Label3, Label4, Label5, Label6, Label7, Label8, Label9}) {
        label->setEnabled(!stale);
        // Empty labels get no hint, as there is no earlier figure to explain.
        label->setToolTip(stale && !label->text().isEmpty() ? tr("From a try at other settings") : QString());
    }
}

void TZOVControlForm::SetTrying(bool trying)
{
    // Keeps the progress bar here and the main window's own display of a try in step.
    FTrying = trying;
    Progress->setVisible(trying);
    if (Form1 != nullptr)
        Form1->SetTrying(trying);
}

void TZOVControlForm::SetFigure(QLabel* label, const std::string& text)
{
    label->setText(QString::fromStdString(text));
}

void TZOVControlForm::SetTargetName(const QString& name)
{
    FTargetName = name;
    setWindowTitle(tr("zov control - ") + StripFolder(name));
}

// A try in work cannot be stopped, so it is disowned: with the ticket raised, its result or
// failure is ignored on arrival. The automatic try is left out while the window is hidden.
void TZOVControlForm::DocumentChanged()
{
    ++FTicket;
    SetTrying(false);
    MarkStale(true);
    if (isVisible() && AutoTry->isChecked())
        AutoTryTimer.start();
}

// Blocks the calling thread until the worker is idle. The result is still queued at that point, so
// a caller that does not want it has to raise FTicket afterwards, as Button2Click does.
void TZOVControlForm::FinishTry()
{
    FRunner->WaitUntilIdle();
}

void TZOVControlForm::Button1Click()
{
    RunHandler(this, [&] {
        // A pending automatic try would only repeat this one.
        AutoTryTimer.stop();
        // A width of 0 means that no picture is loaded.
        if (Form1->FBitmap.Width() == 0) {
            Dialogs().ShowMessage(this, tr("no source :("));
            return;
        }
        TTrialRequest request;
        request.Codec = Form1->FCodec;
        // The request gets a bitmap object of its own, while the codec is shared with the
        // document. The worker can thus go on reading the picture after the document has been
        // replaced.
        request.Picture = std::make_shared<const TBitmap>(Form1->FBitmap);
        request.Choice = Choice();
        request.DecimalSeparator = DecimalSeparator();
        // From here on an earlier try no longer matches: after clicks with tickets 5 and 6, the
        // result of 5 is dropped and that of 6 is shown.
        request.Ticket = ++FTicket;
        // Figures of the document's previous state are stale from here on.
        MarkStale(true);
        SetTrying(true);
        FRunner->Start(std::move(request));
    });
}

void TZOVControlForm::TrialFinished(const TTrialResult& result)
{
    // A try replaced by a newer one, or of a document since replaced.
    if (result.Ticket != FTicket || result.Codec != Form1->FCodec)
        return;
    SetTrying(false);
    Form1->ShowTrial(result.Picture);
    SetFigure(Label3, result.Statistics.LumaSize);
    SetFigure(Label6, result.Statistics.LumaPerQ);
    SetFigure(Label4, result.Statistics.ChromaSize);
    SetFigure(Label7, result.Statistics.ChromaPerQ);
    SetFigure(Label5, result.Statistics.TotalSize);
    SetFigure(Label8, result.Statistics.TotalPerQ);
    Label9->setText(FileFiguresText(result.FileBytes, result.Picture.width(), result.Picture.height(), result.Psnr,
                                    result.Quality));
    // Follows the new texts, since the labels' widths are measured from them.
    LayOut();
    MarkStale(false);
}

void TZOVControlForm::TrialFailed(std::uint64_t ticket, const QString& message)
{
    if (ticket != FTicket)
        return;
    // Cleared before the message opens, so the progress bar does not run on behind it. The figures
    // stay grey, as this try brought no new ones.
    SetTrying(false);
    Dialogs().ShowError(this, ApplicationTitle(), message);
}

void TZOVControlForm::Button2Click()
{
    RunHandler(this, [&] {
        AutoTryTimer.stop();
        // Never encode the document while a try does.
        FinishTry();
        // The result of the try just awaited is still in the event queue; a new ticket keeps it
        // from being shown after the save.
        ++FTicket;
        SetTrying(false);
        // Lives outside the block, so that busy is already destroyed when the document is
        // replaced.
        TDocument saved;
        {
            TBusyCursor busy;
            // Encodes afresh from the document's bitmap with the present settings instead of
            // reusing a try, so no try is needed before saving. If this throws, the steps after it
            // are skipped and the document stays as it was.
            saved = SaveZovDocument(*Form1->FCodec, Form1->FBitmap, Choice(), ToFileSystemName(FTargetName));
        }
        // The file is written: only now are the document and its name replaced.
        Form1->InstallReconstruction(std::move(saved), FTargetName);
        // Goes through closeEvent and so through FormCloseQuery, which also takes the trial off
        // the main window.
        close();
    });
}

// Leaves its flag untouched, so the true set by closeEvent stands and closing goes ahead.
void TZOVControlForm::FormCloseQuery(bool&)
{
    AutoTryTimer.stop();
    // A try still running is dropped when it arrives.
    ++FTicket;
    SetTrying(false);
    Form1->HideTrial();
}

// An accepted close hides the window but keeps the object and its settings; StopViewer deletes it.
void TZOVControlForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}
