// Tests of the compression control window through its real widgets.
// Layout and texts in both languages, sliders and labels, tries on the
// worker (replaced, closed in the middle, stale figures, automatic), before
// and after, saving a zov file and reopening it.
#include "viewer_test_support.h"

#include "../../codec/rate_control.h"
#include "../../viewer/application.h"
#include "../../viewer/language.h"
#include "../../viewer/picture_view.h"
#include "../../viewer/zov_viewer_control.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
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
    const TPlaneStatistics* s = codec.FStatistics.Plane;
    return ExpectedLabels(s[0].Bits, s[1].Bits, s[2].Bits, s[0].Significant, s[1].Significant, s[2].Significant);
}

void Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every label of the window holds its whole text inside its group box, no
// two labels of a group box overlap, nor two components of the window.
QString LayoutFault(const TZOVControlForm& c)
{
    for (const QLabel* label : c.findChildren<QLabel*>()) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (label->width() < needed)
            return QString("%1 is %2 wide for \"%3\" (%4)").arg(label->objectName()).arg(label->width())
                .arg(label->text()).arg(needed);
        if (!label->parentWidget()->rect().contains(label->geometry()))
            return QString("%1 leaves its group box").arg(label->objectName());
    }
    for (const QGroupBox* box : c.findChildren<QGroupBox*>()) {
        if (!c.rect().contains(box->geometry()))
            return QString("%1 leaves the window").arg(box->objectName());
        const QList<QLabel*> inside = box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        for (const QLabel* a : inside)
            for (const QLabel* b : inside)
                if (a != b && a->geometry().intersects(b->geometry()))
                    return QString("%1 overlaps %2").arg(a->objectName(), b->objectName());
    }
    const QList<QWidget*> top = c.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* a : top)
        for (const QWidget* b : top)
            if (a != b && a->geometry().intersects(b->geometry()))
                return QString("%1 overlaps %2").arg(a->objectName(), b->objectName());
    return QString();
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
        // The designed 161 pixels, and the rate modes and the file below.
        QCOMPARE(c.height(), 273);
        for (QWidget* below : {static_cast<QWidget*>(c.GroupBox6), static_cast<QWidget*>(c.GroupBox7)})
            QVERIFY(below->y() >= 161);
        QVERIFY(c.width() >= 553);
        QCOMPARE(c.minimumSize(), c.maximumSize());
        QCOMPARE(c.pos(), QPoint(434, 200));
        QCOMPARE(c.windowType(), Qt::Tool);
        QCOMPARE(c.windowModality(), Qt::NonModal);
        QCOMPARE(LayoutFault(c), QString());
    }

    // With a font whose texts fit the designed places, every component is
    // where it was designed; with a wider one the components grow and move
    // right, and every text still fits.
    void components_data()
    {
        QTest::addColumn<int>("pixels");  // font size
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QRect>("geometry");  // width -1: fits its text
        QTest::addColumn<QString>("caption");
        for (const int pixels : {8, 13, 20}) {
            auto row = [&](const char* name, const char* inside, QRect geometry, const char* caption) {
                QTest::addRow("%s, %d px", name, pixels) << pixels << name << inside << geometry << QString(caption);
            };
            row("GroupBox1", "ZOVControlForm", QRect(8, 0, 385, 49), " яркость ");
            row("GroupBox2", "ZOVControlForm", QRect(8, 56, 385, 49), " цвет ");
            row("TrackBar1", "GroupBox1", QRect(8, 16, 337, 25), "");
            row("Label1", "GroupBox1", QRect(344, 16, -1, -1), "33,3%");
            row("Label2", "GroupBox2", QRect(344, 16, -1, -1), "3,3%");
            row("TrackBar2", "GroupBox2", QRect(8, 16, 337, 25), "");
            row("Button1", "ZOVControlForm", QRect(8, 120, 105, 25), "попробовать");
            row("Button2", "ZOVControlForm", QRect(288, 120, 105, 25), "сохранить");
            row("GroupBox3", "ZOVControlForm", QRect(400, 0, 65, 105), "size");
            row("Label3", "GroupBox3", QRect(8, 16, -1, -1), "");
            row("Label4", "GroupBox3", QRect(8, 72, -1, -1), "");
            row("GroupBox4", "ZOVControlForm", QRect(400, 112, 145, 41), "result");
            row("Label5", "GroupBox4", QRect(8, 16, -1, -1), "");
            row("GroupBox5", "ZOVControlForm", QRect(472, 0, 73, 105), "BitsPerQ");
            row("Label6", "GroupBox5", QRect(8, 16, -1, -1), "");
            row("Label7", "GroupBox5", QRect(8, 72, -1, -1), "");
            row("Label8", "GroupBox4", QRect(80, 16, -1, -1), "");
        }
    }

    void components()
    {
        QFETCH(int, pixels);
        QFETCH(QString, name);
        QFETCH(QString, inside);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        TViewerSession session;
        TZOVControlForm& c = *ZOVControlForm;
        QFont font = c.font();
        font.setPixelSize(pixels);
        c.setFont(font);
        c.LayOut();
        auto* widget = c.findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), inside);
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(box->title(), caption);
        if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), caption);
        if (auto* label = qobject_cast<QLabel*>(widget))
            QCOMPARE(label->text(), caption);
        QCOMPARE(LayoutFault(c), QString());
        if (pixels == 8) {
            QCOMPARE(widget->pos(), geometry.topLeft());
            if (geometry.width() >= 0)
                QCOMPARE(widget->size(), geometry.size());
            QCOMPARE(c.size(), QSize(553, 273));
        } else {
            QCOMPARE(widget->y(), geometry.y());
            QVERIFY(widget->x() >= geometry.x());
            if (geometry.width() >= 0) {
                QVERIFY(widget->width() >= geometry.width());
                QCOMPARE(widget->height(), geometry.height());
            }
        }
        if (pixels == 20)
            QVERIFY(c.width() > 553);
    }

    // The figures always fit their labels, however long they get.
    void figuresFitTheirLabels()
    {
        TViewerSession session;
        TZOVControlForm& c = *ZOVControlForm;
        for (const char* text : {"2345,44K", "15318,84K", "262143,99K"}) {
            for (QLabel* label : {c.Label3, c.Label4, c.Label5})
                label->setText(text);
            for (QLabel* label : {c.Label6, c.Label7, c.Label8})
                label->setText("4,98");
            c.LayOut();
            QCOMPARE(LayoutFault(c), QString());
            // Label5 and Label8 share a line with room between them.
            QVERIFY(c.Label5->geometry().right() < c.Label8->x());
        }
    }

    // Russian locales see the texts as written, every other locale the
    // English translation; the numbers follow with their decimal separator.
    void language_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("captions");  // group boxes 1 and 2, buttons 1 and 2
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia)
                                 << QStringList{" яркость ", " цвет ", "попробовать", "сохранить"} << "3,3%" << "1,50";
        QTest::newRow("Russian, Ukraine") << QLocale(QLocale::Russian, QLocale::Ukraine)
                                          << QStringList{" яркость ", " цвет ", "попробовать", "сохранить"} << "3,3%"
                                          << "1,50";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                                 << QStringList{"luma", "colour", "try", "save"} << "3.3%" << "1.50";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                                << QStringList{"luma", "colour", "try", "save"} << "3.3%" << "1.50";
        QTest::newRow("C") << QLocale::c() << QStringList{"luma", "colour", "try", "save"} << "3.3%" << "1.50";
    }

    void language()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, captions);
        QFETCH(QString, percent);
        QFETCH(QString, fixed);
        QVERIFY(InstallViewerLanguage(locale));
        TViewerSession session({}, {}, locale);
        const TZOVControlForm& c = *ZOVControlForm;
        QCOMPARE((QStringList{c.GroupBox1->title(), c.GroupBox2->title(), c.Button1->text(), c.Button2->text()}),
                 captions);
        QCOMPARE(c.ModeBox->itemText(1), fixed[1] == ',' ? QString("качество") : QString("quality"));
        QCOMPARE(c.GroupBox3->title(), QString("size"));
        QCOMPARE(c.Label2->text(), percent);
        QCOMPARE(FormatFixed(1536, 1024), fixed);
        QCOMPARE(LayoutFault(c), QString());

        // A try's figures come with the same separator.
        OpenForSaving(session, MakeColourPicture(32, 32), "lang.zov");
        TryAndWait();
        const QChar other = fixed[1] == ',' ? '.' : ',';
        for (const QString& label : StatisticsLabels()) {
            QVERIFY2(label.contains(fixed[1]) && !label.contains(other), qPrintable(label));
        }
        QCOMPARE(LayoutFault(c), QString());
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
        c.TrackBar2->setValue(position);
        QCOMPARE(c.Label2->text(), text);
        QCOMPARE(LayoutFault(c), QString());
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

        const QList<QWidget*> order{c.TrackBar2, c.Button1, c.Button2, c.AutoTry, c.ModeBox, c.TrackBar1};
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
        // The try runs on the worker; the windows go on meanwhile.
        QVERIFY(c.Trying());
        QVERIFY(!c.Progress->isHidden() && !Form1->TryProgress->isHidden());
        QTRY_VERIFY(!c.Trying());
        QVERIFY(c.Progress->isHidden() && Form1->TryProgress->isHidden());

        QCOMPARE(session.Dialogs.Kinds(), QStringList{});
        QCOMPARE(Form1->View->Shown(), TShownPicture::Reconstruction);
        const TBitmap reconstruction = Reconstruction(picture, 200, 20);
        QVERIFY(reconstruction != picture);
        QCOMPARE(ClientPixels(*Form1), reconstruction);
        const QStringList labels = StatisticsLabels();
        QCOMPARE(labels, LabelsOfLastEncode(*Form1->FCodec));
        QVERIFY(!labels.contains("-"));
        QVERIFY(!c.FiguresStale() && c.Label3->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A try changes neither the document nor its name; no file is written.
        QCOMPARE(Form1->FBitmap, picture);
        QCOMPARE(Form1->DocumentCaption(), QString("source.bmp - zov viewer"));
        QCOMPARE(Form1->windowTitle(), QString("source.bmp [try] - zov viewer"));
        QVERIFY(!QFileInfo::exists(Path("try.zov")));

        // The same positions again give the same labels and reconstruction.
        TryAndWait();
        QCOMPARE(StatisticsLabels(), labels);
        QCOMPARE(ClientPixels(*Form1), reconstruction);

        // Closing after the try discards it.
        c.close();
        QVERIFY(c.isHidden());
        QVERIFY(!Form1->View->HasReconstruction());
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

    // A try started while another runs replaces it: only the newest one's
    // reconstruction and figures are shown.
    void newTryReplacesOneInFlight()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(640, 400);
        OpenForSaving(session, picture, "replace.zov");
        TZOVControlForm& c = *ZOVControlForm;
        // Every reconstruction put on screen.
        QList<qint64> shown;
        connect(Form1->View, &TPictureView::ViewChanged, this, [&] {
            const QImage& on = Form1->View->Reconstruction();
            if (!on.isNull() && (shown.isEmpty() || shown.back() != on.cacheKey()))
                shown << on.cacheKey();
        });
        c.TrackBar1->setValue(100);
        Click(c.Button1);
        c.TrackBar1->setValue(300);
        Click(c.Button1);
        c.TrackBar1->setValue(700);
        c.TrackBar2->setValue(70);
        Click(c.Button1);
        QTRY_VERIFY_WITH_TIMEOUT(!c.Trying(), 60000);
        c.FinishTry();  // nothing left on the worker
        QCoreApplication::processEvents();
        QCOMPARE(ClientPixels(*Form1), Reconstruction(picture, 700, 70));
        QCOMPARE(StatisticsLabels(), LabelsOfLastEncode(*Form1->FCodec));
        // The first try, already running, and the second, replaced while it
        // waited, never reached the screen.
        QCOMPARE(shown.size(), 1);
        QVERIFY(!c.FiguresStale());
        disconnect(Form1->View, nullptr, this, nullptr);
    }

    // Closing either window while a try runs is safe: its result is dropped
    // when it arrives, and ending the viewer waits for it.
    void closeDuringTry_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("control window") << "control";
        QTest::newRow("main window") << "main";
        QTest::newRow("end of the program") << "end";
        QTest::newRow("another document") << "open";
    }

    void closeDuringTry()
    {
        QFETCH(QString, what);
        auto session = std::make_unique<TViewerSession>();
        const TBitmap picture = MakeColourPicture(900, 700);
        OpenForSaving(*session, picture, "closing.zov");
        WriteBitmapFile(MakeColourPicture(40, 30), Path("other.bmp"));
        TZOVControlForm& c = *ZOVControlForm;
        Form1->show();
        Click(c.Button1);
        QVERIFY(c.Trying());
        if (what == "end") {
            session.reset();
            QCOMPARE(Form1, nullptr);
            return;
        }
        if (what == "control")
            c.close();
        else if (what == "main")
            Form1->close();
        else {
            session->Dialogs.FileAnswers = {Path("other.bmp")};
            Form1->miOpenClick();
        }
        QVERIFY(!c.Trying());
        c.FinishTry();
        QTest::qWait(50);
        QVERIFY(!Form1->View->HasReconstruction());
        QVERIFY(Form1->TryProgress->isHidden());
        QCOMPARE(session->Dialogs.OfKind("error").size(), std::size_t{0});
        if (what == "open") {
            QVERIFY(c.FiguresStale());
            QCOMPARE(Form1->FBitmap.Width(), 40);
        }
    }

    // Figures from an earlier try are marked as soon as a slider moves, and
    // clear again with the next try.
    void staleFigures()
    {
        TViewerSession session;
        OpenForSaving(session, MakeColourPicture(40, 30), "stale.zov");
        TZOVControlForm& c = *ZOVControlForm;
        TryAndWait();
        QVERIFY(!c.FiguresStale());
        for (QSlider* slider : {c.TrackBar1, c.TrackBar2}) {
            slider->setValue(slider->value() + 5);
            QVERIFY(c.FiguresStale());
            for (QLabel* label : {c.Label3, c.Label4, c.Label5, c.Label6, c.Label7, c.Label8})
                QVERIFY2(!label->isEnabled() && !label->toolTip().isEmpty(), qPrintable(label->objectName()));
            TryAndWait();
            QVERIFY(!c.FiguresStale());
            QVERIFY(c.Label8->isEnabled());
        }
        // Without the option nothing tries by itself.
        c.TrackBar1->setValue(100);
        QTest::qWait(2 * TZOVControlForm::AutoTryDelayMs);
        QVERIFY(!c.Trying());
        QVERIFY(c.FiguresStale());
    }

    // With the option on, a try starts by itself shortly after the sliders
    // stop, once for a run of moves.
    void autoTry()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(40, 30);
        OpenForSaving(session, picture, "auto.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.AutoTry->setChecked(true);
        for (int position = 400; position < 410; ++position)
            c.TrackBar1->setValue(position);
        QVERIFY(!c.Trying());
        QVERIFY(c.AutoTryTimer.isActive());
        QTRY_VERIFY(!c.FiguresStale());
        QCOMPARE(ClientPixels(*Form1), Reconstruction(picture, 409, 33));
        QCOMPARE(StatisticsLabels(), LabelsOfLastEncode(*Form1->FCodec));
        QVERIFY(!c.AutoTryTimer.isActive());
    }

    // Saving waits for a try still running and never encodes beside it; the
    // try's result, arriving after the save, is not shown.
    void saveDuringTry()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(600, 380);
        OpenForSaving(session, picture, "during.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.TrackBar1->setValue(250);
        Click(c.Button1);
        Click(c.Button2);
        QVERIFY(c.isHidden());
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QVERIFY(!Form1->View->HasReconstruction());
        QCOMPARE(DecodeZovFile(Path("during.zov")), Reconstruction(picture, 250, 33));
        QCOMPARE(Form1->FBitmap, DecodeZovFile(Path("during.zov")));
        QCOMPARE(ClientPixels(*Form1), Form1->FBitmap);
    }

    // Before and after: holding Space or the menu toggle shows the source in
    // the reconstruction's place at the same zoom and position; the split
    // view shows the source left of the divider, the reconstruction right.
    void beforeAndAfter()
    {
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(300, 200);
        OpenForSaving(session, picture, "compare.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.TrackBar1->setValue(30);
        c.TrackBar2->setValue(3);
        TryAndWait();
        const TBitmap reconstruction = Reconstruction(picture, 30, 3);
        TForm1& form = *Form1;
        TPictureView& view = *form.View;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.miShowSource->isEnabled() && form.miSplit->isEnabled());
        view.SetZoom(2, QPointF(0, 0));
        const QPoint position(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
        const QImage after = ViewportImage(form);

        QTest::keyPress(&view, Qt::Key_Space);
        QCOMPARE(view.Shown(), TShownPicture::Source);
        QCOMPARE(form.windowTitle(), QString("source.bmp [source] - zov viewer"));
        const QImage before = ViewportImage(form);
        QVERIFY(before != after);
        QCOMPARE(view.Zoom(), 2.0);
        QCOMPARE(QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value()), position);
        QCOMPARE(before.copy(0, 0, 20, 20), ToQImage(picture).copy(0, 0, 10, 10).scaled(20, 20));
        QTest::keyRelease(&view, Qt::Key_Space);
        QCOMPARE(view.Shown(), TShownPicture::Reconstruction);
        QCOMPARE(form.windowTitle(), QString("source.bmp [try] - zov viewer"));
        QCOMPARE(ViewportImage(form), after);

        form.miShowSource->trigger();
        QCOMPARE(view.Shown(), TShownPicture::Source);
        QCOMPARE(ViewportImage(form), before);
        form.miShowSource->trigger();
        QCOMPARE(view.Shown(), TShownPicture::Reconstruction);

        view.ActualSize();
        form.miSplit->trigger();
        QCOMPARE(view.Shown(), TShownPicture::Split);
        QCOMPARE(form.windowTitle(), QString("source.bmp [source | try] - zov viewer"));
        QTRY_COMPARE(ClientPixels(form).Width(), 300);
        auto checkSplit = [&] {
            const QRect place = view.PictureRect();
            const int divider = view.DividerX() - place.x();
            const QImage shown = ViewportImage(form).copy(place);
            const QImage source = ToQImage(picture), recon = ToQImage(reconstruction);
            QCOMPARE(shown.copy(0, 0, divider - 1, 200), source.copy(0, 0, divider - 1, 200));
            QCOMPARE(shown.copy(divider + 1, 0, 300 - divider - 1, 200),
                     recon.copy(divider + 1, 0, 300 - divider - 1, 200));
        };
        checkSplit();
        // The divider moves with the mouse.
        const int from = view.DividerX();
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(from, 50));
        QTest::mouseMove(view.viewport(), QPoint(from - 60, 50));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(from - 60, 50));
        QCOMPARE(view.DividerX(), from - 60);
        checkSplit();
        // Space shows the source whole even in the split view.
        QTest::keyPress(&view, Qt::Key_Space);
        QCOMPARE(view.Shown(), TShownPicture::Source);
        QTest::keyRelease(&view, Qt::Key_Space);

        // Without a reconstruction there is nothing to compare.
        c.close();
        QVERIFY(!form.miShowSource->isEnabled() && !form.miSplit->isEnabled());
        QCOMPARE(view.Shown(), TShownPicture::Source);
        QCOMPARE(form.windowTitle(), QString("source.bmp - zov viewer"));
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
        TryAndWait();
        const QStringList before = StatisticsLabels();
        QVERIFY(!before.contains("-"));

        WriteBitmapFile(picture, Path("plain.bmp"));
        session.Dialogs.FileAnswers = {Path("plain.bmp")};
        Form1->miOpenClick();  // the control window is not modal
        TryAndWait();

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

    // Every mode tries and saves what it says: the quality given, the
    // highest quality that fits the size, the lowest that reaches the PSNR,
    // or the per-mille sliders; the file line tells the file's bytes and
    // the PSNR that saving then gives.
    void rateModes_data()
    {
        QTest::addColumn<int>("mode");  // index in ModeBox
        QTest::addColumn<double>("value");
        QTest::newRow("per mille") << 0 << 0.0;
        QTest::newRow("quality 40") << 1 << 40.0;
        QTest::newRow("quality 90") << 1 << 90.0;
        QTest::newRow("size 6 K") << 2 << 6.0;
        QTest::newRow("PSNR 30 dB") << 3 << 30.0;
    }

    void rateModes()
    {
        QFETCH(int, mode);
        QFETCH(double, value);
        TViewerSession session;
        const TBitmap picture = MakeColourPicture(96, 80);
        OpenForSaving(session, picture, "mode.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.ModeBox->setCurrentIndex(mode);
        QCOMPARE(c.TrackBar1->isEnabled(), mode == 0);
        QCOMPARE(c.QualityBar->isVisibleTo(&c), mode == 1);
        QCOMPARE(c.SizeBox->isVisibleTo(&c), mode == 2);
        QCOMPARE(c.PsnrBox->isVisibleTo(&c), mode == 3);
        if (mode == 1)
            c.QualityBar->setValue(static_cast<int>(value));
        if (mode == 2)
            c.SizeBox->setValue(static_cast<int>(value));
        if (mode == 3)
            c.PsnrBox->setValue(value);
        TryAndWait();
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        const TBitmap tried = ClientPixels(*Form1);
        const QString figures = c.Label9->text();

        // What the codec's own calls give for the same choice.
        double quality = -1;
        if (mode == 1)
            quality = value;
        if (mode == 2)
            quality = QualityForSize(picture, static_cast<std::uint64_t>(value) * 1024);
        if (mode == 3)
            quality = QualityForPsnr(picture, value);
        if (quality >= 0) {
            TZOVbits bits;
            TPictureReconstruction recon;
            EncodePictureAtQuality(picture, bits, quality, {}, &recon);
            QCOMPARE(tried, recon.Picture);
            QVERIFY2(figures.contains(QString("quality %1").arg(QString::number(quality, 'f', 3).replace('.', ','))),
                     qPrintable(figures));
        } else {
            QCOMPARE(tried, Reconstruction(picture, 333, 33));
            QVERIFY(!figures.contains("quality"));
        }

        Click(c.Button2);
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        const qint64 bytes = QFileInfo(Path("mode.zov")).size();
        const TBitmap decoded = DecodeZovFile(Path("mode.zov"));
        QCOMPARE(decoded, tried);
        QCOMPARE(Form1->FBitmap, decoded);
        const double psnr = PicturePsnr(picture, decoded);
        QVERIFY2(figures.startsWith(QString("%1 bytes, ").arg(bytes)), qPrintable(figures));
        QVERIFY2(figures.contains(QString("PSNR %1 dB").arg(QString::number(psnr, 'f', 2).replace('.', ','))),
                 qPrintable(figures));
        if (mode == 2)
            QVERIFY(bytes <= static_cast<qint64>(value * 1024));
        if (mode == 3)
            QVERIFY(psnr >= value);
    }

    // A size no quality fits is refused with the reason; nothing is written.
    void sizeThatCannotFit()
    {
        TViewerSession session;
        OpenForSaving(session, MakeColourPicture(600, 400), "small.zov");
        TZOVControlForm& c = *ZOVControlForm;
        c.ModeBox->setCurrentIndex(2);
        c.SizeBox->setValue(1);
        TryAndWait();
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{1});
        Click(c.Button2);
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{2});
        QVERIFY(!QFileInfo::exists(Path("small.zov")));
        QVERIFY(!c.isHidden());
    }

    void fileFigures_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("psnr");
        QTest::addColumn<double>("quality");
        QTest::addColumn<QString>("text");
        // 100 x 100: a bitmap of 54 + 300 x 100 bytes.
        QTest::newRow("per mille") << 3005ull << 100 << 100 << 38.126 << -1.0
                                   << "3005 bytes, 2,40 bits per pixel, 1:10,0, PSNR 38,13 dB";
        QTest::newRow("with quality") << 1024ull << 3 << 1 << 51.0 << 71.25
                                      << "1024 bytes, 2730,67 bits per pixel, 1:0,0, PSNR 51,00 dB, quality 71,250";
        QTest::newRow("equal") << 2048ull << 10 << 10 << qInf() << -1.0
                               << "2048 bytes, 163,84 bits per pixel, 1:0,1, PSNR ∞ dB";
    }

    void fileFigures()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, psnr);
        QFETCH(double, quality);
        QFETCH(QString, text);
        TViewerSession session;  // Russian: decimal commas
        QCOMPARE(FileFiguresText(bytes, width, height, psnr, quality), text);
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
        // The title says the document is now the reconstruction.
        QCOMPARE(Form1->windowTitle(), QString("saved.zov (reconstruction) - zov viewer"));
        QCOMPARE(ApplicationTitle(), QString("saved.zov (reconstruction) - zov viewer"));
        QVERIFY(!Form1->View->HasReconstruction());
        QCOMPARE(ClientPixels(*Form1), decoded);
        // Saving without a trial leaves the statistics labels as they were.
        QCOMPARE(StatisticsLabels(), QStringList(6, QString()));

        // Reopened from the menu, the file gives the same document.
        session.Dialogs.FileAnswers = {Path("saved.zov")};
        Form1->miOpenClick();
        QCOMPARE(Form1->FBitmap, decoded);
        QCOMPARE(Form1->windowTitle(), QString("saved.zov - zov viewer"));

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
        QCOMPARE(Form1->windowTitle(), QString("a.zov (reconstruction) - zov viewer"));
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
        QCOMPARE(Form1->windowTitle(), QString("later.zov (reconstruction) - zov viewer"));
    }
};

ZOV_VIEWER_TEST_MAIN(TControlWindowTest)
#include "control_window_test.moc"
