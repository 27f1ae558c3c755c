// Tests of the compression control window through its real widgets.
// Layout, sliders and labels, trial encoding, saving a zov file and
// reopening it.
#include "viewer_test_support.h"

#include "../../viewer/application.h"
#include "../../viewer/zov_viewer_control.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TBitmap)

namespace {
QStringList StatisticsLabels()
{
    const TZOVControlForm& c = *ZOVControlForm;
    return {c.Label3->text(), c.Label6->text(), c.Label4->text(),
            c.Label7->text(), c.Label5->text(), c.Label8->text()};
}

QStringList LabelsOfLastEncode(const TZOV& codec)
{
    return ExpectedLabels(codec.FBitsY, codec.FBitsCb, codec.FBitsCr, codec.FNonZeroY,
                          codec.FNonZeroCb, codec.FNonZeroCr);
}

void Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}
}  // namespace

class TControlWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;
    QString Path(const QString& name) const { return FFolder.filePath(name); }

    // Opens the picture as a bitmap document and chooses a zov name in the
    // save dialog, which shows the control window.
    void OpenForSaving(TViewerSession& session, const TBitmap& picture, const QString& zovName)
    {
        WriteBitmapFile(picture, Path("source.bmp"));
        session.Dialogs.FileAnswers = {Path("source.bmp")};
        Form1->miOpenClick();
        session.Dialogs.FileAnswers = {Path(zovName)};
        Form1->miSaveClick();
        QVERIFY(!ZOVControlForm->isHidden());
        session.Dialogs.Shown.clear();
    }

private slots:
    void designedWindow()
    {
        TViewerSession session;
        const TZOVControlForm& c = *ZOVControlForm;
        QCOMPARE(c.windowTitle(), QString("zov control"));
        QCOMPARE(c.size(), QSize(553, 161));
        QCOMPARE(c.minimumSize(), c.maximumSize());
        QCOMPARE(c.pos(), QPoint(434, 200));
        QCOMPARE(c.windowType(), Qt::Tool);
        QCOMPARE(c.windowModality(), Qt::NonModal);
    }

    void components_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QRect>("geometry");  // width -1: fits its text
        QTest::addColumn<QString>("caption");
        QTest::newRow("GroupBox1") << "GroupBox1" << "ZOVControlForm" << QRect(8, 0, 385, 49) << " яркость ";
        QTest::newRow("GroupBox2") << "GroupBox2" << "ZOVControlForm" << QRect(8, 56, 385, 49) << " цвет ";
        QTest::newRow("TrackBar1") << "TrackBar1" << "GroupBox1" << QRect(8, 16, 337, 25) << "";
        QTest::newRow("Label1") << "Label1" << "GroupBox1" << QRect(344, 16, -1, -1) << "33,3%";
        QTest::newRow("Label2") << "Label2" << "GroupBox2" << QRect(344, 16, -1, -1) << "3,3%";
        QTest::newRow("TrackBar2") << "TrackBar2" << "GroupBox2" << QRect(8, 16, 337, 25) << "";
        QTest::newRow("Button1") << "Button1" << "ZOVControlForm" << QRect(8, 120, 105, 25) << "попробовать";
        QTest::newRow("Button2") << "Button2" << "ZOVControlForm" << QRect(288, 120, 105, 25) << "сохранить";
        QTest::newRow("GroupBox3") << "GroupBox3" << "ZOVControlForm" << QRect(400, 0, 65, 105) << "size";
        QTest::newRow("Label3") << "Label3" << "GroupBox3" << QRect(8, 16, -1, -1) << "";
        QTest::newRow("Label4") << "Label4" << "GroupBox3" << QRect(8, 72, -1, -1) << "";
        QTest::newRow("GroupBox4") << "GroupBox4" << "ZOVControlForm" << QRect(400, 112, 145, 41) << "result";
        QTest::newRow("Label5") << "Label5" << "GroupBox4" << QRect(8, 16, -1, -1) << "";
        QTest::newRow("GroupBox5") << "GroupBox5" << "ZOVControlForm" << QRect(472, 0, 73, 105) << "BitsPerQ";
        QTest::newRow("Label6") << "Label6" << "GroupBox5" << QRect(8, 16, -1, -1) << "";
        QTest::newRow("Label7") << "Label7" << "GroupBox5" << QRect(8, 72, -1, -1) << "";
        QTest::newRow("Label8") << "Label8" << "GroupBox4" << QRect(80, 16, -1, -1) << "";
    }

    void components()
    {
        QFETCH(QString, name);
        QFETCH(QString, inside);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        TViewerSession session;
        auto* widget = ZOVControlForm->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), inside);
        QCOMPARE(widget->pos(), geometry.topLeft());
        if (geometry.width() >= 0)
            QCOMPARE(widget->size(), geometry.size());
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(box->title(), caption);
        if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), caption);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), caption);
            QCOMPARE(label->size(), label->sizeHint());
        }
    }

    void sliders()
    {
        TViewerSession session;
        for (QSlider* slider : {ZOVControlForm->TrackBar1, ZOVControlForm->TrackBar2}) {
            QCOMPARE(slider->orientation(), Qt::Horizontal);
            QCOMPARE(slider->minimum(), 1);
            QCOMPARE(slider->maximum(), 999);
            QCOMPARE(slider->singleStep(), 1);
            QCOMPARE(slider->pageStep(), 2);
            QCOMPARE(slider->tickPosition(), QSlider::NoTicks);
        }
        QCOMPARE(ZOVControlForm->TrackBar1->value(), 333);
        QCOMPARE(ZOVControlForm->TrackBar2->value(), 33);
    }

    void sliderLabels_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "0,1%";
        QTest::newRow("10") << 10 << "1,0%";
        QTest::newRow("333") << 333 << "33,3%";
        QTest::newRow("999") << 999 << "99,9%";
    }

    void sliderLabels()
    {
        QFETCH(int, position);
        QFETCH(QString, text);
        TViewerSession session;
        TZOVControlForm& c = *ZOVControlForm;
        c.TrackBar1->setValue(position == 333 ? 334 : 333);
        c.TrackBar2->setValue(position == 33 ? 34 : 33);
        c.TrackBar1->setValue(position);
        QCOMPARE(c.Label1->text(), text);
        QCOMPARE(c.Label1->size(), c.Label1->sizeHint());
        c.TrackBar2->setValue(position);
        QCOMPARE(c.Label2->text(), text);
    }

    void keysAndFocusOrder()
    {
        TViewerSession session;
        TZOVControlForm& c = *ZOVControlForm;
        c.show();
        QVERIFY(QTest::qWaitForWindowActive(&c));
        c.TrackBar1->setFocus();
        QTest::keyClick(c.TrackBar1, Qt::Key_Right);
        QCOMPARE(c.TrackBar1->value(), 334);
        QCOMPARE(c.Label1->text(), QString("33,4%"));
        QTest::keyClick(c.TrackBar1, Qt::Key_PageUp);
        QCOMPARE(c.TrackBar1->value(), 336);
        QTest::keyClick(c.TrackBar1, Qt::Key_PageDown);
        QTest::keyClick(c.TrackBar1, Qt::Key_Left);
        QCOMPARE(c.TrackBar1->value(), 333);

        const QList<QWidget*> order{c.TrackBar2, c.Button1, c.Button2, c.TrackBar1};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void formatFixed_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("text");
        QTest::newRow("1536/1024") << 1536 << 1024 << "1,50";
        QTest::newRow("1034/1024 truncates") << 1034 << 1024 << "1,00";
        QTest::newRow("1023/1024 truncates") << 1023 << 1024 << "0,99";
        QTest::newRow("0/1024") << 0 << 1024 << "0,00";
        QTest::newRow("1234/100") << 1234 << 100 << "12,34";
        QTest::newRow("5/100") << 5 << 100 << "0,05";
    }

    void formatFixed()
    {
        QFETCH(int, n);
        QFETCH(int, d);
        QFETCH(QString, text);
        QCOMPARE(FormatFixed(n, d), text);
    }

    // The label formula computed by the tests themselves, checked once on the
    // worked example before the tests rely on it.
    void expectedLabelsFormula()
    {
        QCOMPARE(ExpectedLabels(20000, 3000, 2501, 4000, 700, 300),
                 (QStringList{"2,44K", "5,00", "0,67K", "5,50", "3,11K", "5,10"}));
        QCOMPARE(ExpectedLabels(7, 0, 0, 0, 0, 0), (QStringList{"0,00K", "-", "0,00K", "-", "0,00K", "-"}));
    }

    void tryShowsReconstructionAndStatistics()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(24, 20);
        OpenForSaving(session, picture, "try.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.TrackBar1->setValue(200);
        c.TrackBar2->setValue(20);
        Click(c.Button1);

        QCOMPARE(session.Dialogs.Kinds(), QStringList{});
        QVERIFY(Form1->Image1->isHidden());
        QVERIFY(!Form1->Image2->isHidden());
        const TBitmap reconstruction = Reconstruction(picture, 200, 20);
        QVERIFY(reconstruction != picture);
        QCOMPARE(ClientPixels(*Form1), reconstruction);
        const QStringList labels = StatisticsLabels();
        QCOMPARE(labels, LabelsOfLastEncode(*Form1->FCodec));
        QVERIFY(!labels.contains("-"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A trial changes neither the document nor its name; no file is written.
        QCOMPARE(Form1->FBitmap, picture);
        QCOMPARE(Form1->windowTitle(), QString("source.bmp - zov viewer"));
        QVERIFY(!QFileInfo::exists(Path("try.zov")));

        // The same positions again give the same labels and reconstruction.
        Click(c.Button1);
        QCOMPARE(StatisticsLabels(), labels);
        QCOMPARE(ClientPixels(*Form1), reconstruction);

        // Closing after the trial discards it.
        c.close();
        QVERIFY(c.isHidden());
        QVERIFY(!Form1->Image1->isHidden());
        QVERIFY(Form1->Image2->isHidden());
        QCOMPARE(ClientPixels(*Form1), picture);
        QCOMPARE(Form1->FBitmap, picture);
        QCOMPARE(Form1->windowTitle(), QString("source.bmp - zov viewer"));
        // Positions and labels persist to the next showing.
        session.Dialogs.FileAnswers = {Path("again.zov")};
        Form1->miSaveClick();
        QCOMPARE(c.windowTitle(), QString("zov control - again.zov"));
        QCOMPARE(c.TrackBar1->value(), 200);
        QCOMPARE(StatisticsLabels(), labels);
    }

    // Pictures with no significant chroma (grey) or no significant
    // coefficient at all (black) are tried like any other: every label is
    // set, and a count of 0 shows "-".
    void tryWithoutSignificantCoefficients_data()
    {
        QTest::addColumn<TBitmap>("picture");
        QTest::addColumn<QString>("dashes");  // which BitsPerQ labels show "-"
        QTest::newRow("grey ramp") << MakeGreyRamp(16, 16) << "chroma";
        QTest::newRow("black") << MakeFlatPicture(8, 8, 0, 0, 0) << "all";
        // Each plane of a flat colour keeps its one coefficient.
        QTest::newRow("flat colour") << MakeFlatPicture(12, 6, 40, 90, 200) << "none";
    }

    void tryWithoutSignificantCoefficients()
    {
        QFETCH(TBitmap, picture);
        QFETCH(QString, dashes);
        TViewerSession session;
        // A trial on a coloured picture first, so that every label holds text
        // that the next trial must replace.
        OpenForSaving(session, MakeColourPicture(16, 16), "first.zov");
        Click(ZOVControlForm->Button1);
        const QStringList before = StatisticsLabels();
        QVERIFY(!before.contains("-"));

        WriteBitmapFile(picture, Path("plain.bmp"));
        session.Dialogs.FileAnswers = {Path("plain.bmp")};
        Form1->miOpenClick();  // the control window is not modal
        Click(ZOVControlForm->Button1);

        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        const QStringList labels = StatisticsLabels();
        QCOMPARE(labels, LabelsOfLastEncode(*Form1->FCodec));
        const QStringList perQ{labels[1], labels[3], labels[5]};
        const QStringList expected = dashes == "chroma" ? QStringList{perQ[0], "-", perQ[2]}
                                     : dashes == "all"  ? QStringList{"-", "-", "-"}
                                                        : perQ;
        QCOMPARE(perQ, expected);
        if (dashes != "all")
            QVERIFY(perQ[0] != "-" && perQ[2] != "-");
        if (dashes == "none")
            QVERIFY(perQ[1] != "-");
        QCOMPARE(ClientPixels(*Form1), Reconstruction(picture, 333, 33));
    }

    void saveMakesReconstructionTheDocument()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(20, 13);
        OpenForSaving(session, picture, "saved.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.TrackBar1->setValue(500);
        c.TrackBar2->setValue(50);
        const TZOV* before = Form1->FCodec.get();
        Click(c.Button2);

        QCOMPARE(session.Dialogs.Kinds(), QStringList{});
        QVERIFY(c.isHidden());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        const TBitmap decoded = DecodeZovFile(Path("saved.zov"));
        QCOMPARE(decoded, Reconstruction(picture, 500, 50));
        QCOMPARE(Form1->FBitmap, decoded);
        QVERIFY(Form1->FCodec.get() != before);
        TBitmap rendered;
        Form1->FCodec->ToBitmap(rendered);
        QCOMPARE(rendered, decoded);
        QCOMPARE(Form1->windowTitle(), QString("saved.zov - zov viewer"));
        QCOMPARE(ApplicationTitle(), QString("saved.zov - zov viewer"));
        QVERIFY(!Form1->Image1->isHidden());
        QCOMPARE(ClientPixels(*Form1), decoded);
        QCOMPARE(Form1->ClientWidth(), 20);
        // Saving without a trial leaves the statistics labels as they were.
        QCOMPARE(StatisticsLabels(), QStringList(6, QString()));

        // Reopened from the menu, the file gives the same document.
        session.Dialogs.FileAnswers = {Path("saved.zov")};
        Form1->miOpenClick();
        QCOMPARE(Form1->FBitmap, decoded);

        // Saving again encodes the reconstruction, not the first picture.
        session.Dialogs.FileAnswers = {Path("second.zov")};
        Form1->miSaveClick();
        Click(c.Button2);
        QCOMPARE(DecodeZovFile(Path("second.zov")), ReconstructionOfZovFile(Path("saved.zov"), 500, 50));
    }

    // The save button writes the name the window shows: a later zov Save
    // retargets it, a bitmap Save in between leaves it.
    void saveWritesTheNameItShows()
    {
        TViewerSession session;
        OpenForSaving(session, MakeColourPicture(), "a.zov");
        session.Dialogs.FileAnswers = {Path("b.bmp")};
        Form1->miSaveClick();
        const QByteArray bitmap = FileBytes(Path("b.bmp"));
        QVERIFY(bitmap.startsWith("BM"));
        QCOMPARE(ZOVControlForm->windowTitle(), QString("zov control - a.zov"));
        Click(ZOVControlForm->Button2);
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        QCOMPARE(FileBytes(Path("b.bmp")), bitmap);
        QCOMPARE(DecodeZovFile(Path("a.zov")), Form1->FBitmap);
        QCOMPARE(Form1->windowTitle(), QString("a.zov - zov viewer"));
    }

    void saveUsesTheLatestZovName()
    {
        TViewerSession session;
        OpenForSaving(session, MakeColourPicture(), "first.zov");
        session.Dialogs.FileAnswers = {Path("later.zov")};
        Form1->miSaveClick();
        QCOMPARE(ZOVControlForm->windowTitle(), QString("zov control - later.zov"));
        Click(ZOVControlForm->Button2);
        QVERIFY(QFileInfo::exists(Path("later.zov")));
        QVERIFY(!QFileInfo::exists(Path("first.zov")));
        QCOMPARE(Form1->windowTitle(), QString("later.zov - zov viewer"));
    }
};

ZOV_VIEWER_TEST_MAIN(TControlWindowTest)
#include "control_window_test.moc"
