// Unit zov_viewer_control: the compression control window TZOVControlForm.
// There the luma and chroma targets are tried and a zov file is saved.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "document.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class TTrialRunner;
struct TTrialResult;

// n / d with the decimal separator of the viewer's language and two
// truncated decimals (n >= 0, d > 0): 1536 and 1024 give "1,50" or "1.50".
QString FormatFixed(std::int32_t n, std::int32_t d);

// A slider position in per mille as the percentage its label shows: 333
// gives "33,3%" or "33.3%".
QString PermilleText(int position);

// What a try tells of the file: its bytes, bits per pixel of the picture,
// the ratio to the picture's 24-bit bitmap file, the PSNR, and the quality
// when one was chosen (quality below 0: none).
QString FileFiguresText(std::uint64_t fileBytes, int width, int height, double psnr, double quality);

class TZOVControlForm : public QWidget {
    Q_OBJECT
public:
    TZOVControlForm();
    ~TZOVControlForm() override;

    void TrackBar1Change();
    void TrackBar2Change();
    // Handlers: each reports its own failures in the error box.
    // Button1Click starts a try on the worker and returns at once; a newer
    // try replaces one still running.
    void Button1Click();
    void Button2Click();
    void FormCloseQuery(bool& canClose);

    // The zov file the save button writes, shown in the title. Set by the
    // main window's zov Save; a bitmap Save leaves it.
    void SetTargetName(const QString& name);
    const QString& TargetName() const { return FTargetName; }

    // The document was replaced: a running try's result is dropped and the
    // figures are stale.
    void DocumentChanged();
    // Waits for the tries handed to the worker to finish, so that nothing
    // encodes the document meanwhile.
    void FinishTry();
    // A try was started whose result has not arrived.
    bool Trying() const { return FTrying; }
    // The figures are from other positions or another document than now.
    bool FiguresStale() const { return FStale; }
    // Places the components at their designed places and sizes, widened
    // where the window's font needs more room for the texts.
    void LayOut();
    // How long after the sliders stop an automatic try starts.
    static constexpr int AutoTryDelayMs = 400;

    // --- components, in their designed order, and the added ones ----------
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QSlider* TrackBar2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QCheckBox* AutoTry = nullptr;
    QProgressBar* Progress = nullptr;
    QGroupBox* GroupBox6 = nullptr;  // how the steps are chosen
    QComboBox* ModeBox = nullptr;    // per mille, quality, size, PSNR
    QSlider* QualityBar = nullptr;   // 1 .. 100
    QLabel* Label10 = nullptr;       // the quality's value
    QSpinBox* SizeBox = nullptr;     // K
    QDoubleSpinBox* PsnrBox = nullptr;  // dB
    QGroupBox* GroupBox7 = nullptr;  // the file a try would write
    QLabel* Label9 = nullptr;
    QTimer AutoTryTimer;

    // The mode and values the controls show.
    TRateChoice Choice() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SlidersMoved();
    void ModeChanged();
    void MarkStale(bool stale);
    void SetTrying(bool trying);
    void TrialFinished(const TTrialResult& result);
    void TrialFailed(std::uint64_t ticket, const QString& message);
    void SetFigure(QLabel* label, const std::string& text);

    QString FTargetName;
    TTrialRunner* FRunner = nullptr;
    std::uint64_t FTicket = 0;
    bool FTrying = false;
    bool FStale = false;
};

extern TZOVControlForm* ZOVControlForm;
