// Unit zov_viewer_control: the compression control window TZOVControlForm.
// There the luma and chroma targets are tried and a zov file is saved.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

// n / d with a comma and two truncated decimals (n >= 0, d > 0): 1536 and
// 1024 give "1,50".
QString FormatFixed(std::int32_t n, std::int32_t d);

// A slider position in per mille as the percentage its label shows: 333
// gives "33,3%".
QString PermilleText(int position);

class TZOVControlForm : public QWidget {
    Q_OBJECT
public:
    TZOVControlForm();

    void TrackBar1Change();
    void TrackBar2Change();
    // Handlers: each reports its own failures in the error box.
    void Button1Click();
    void Button2Click();
    void FormCloseQuery(bool& canClose);

    // The zov file the save button writes, shown in the title. Set by the
    // main window's zov Save; a bitmap Save leaves it.
    void SetTargetName(const QString& name);
    const QString& TargetName() const { return FTargetName; }

    // --- components, in their designed order ----------------------------------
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString FTargetName;
};

extern TZOVControlForm* ZOVControlForm;
