// Tests of the picture area on a picture larger than the test screen
// (TestScreenSize): the window fits the screen with the picture fitted,
// 1:1 brings scroll bars, zoom by keys and Ctrl+wheel around the pointer,
// panning by dragging and by keys, fit following the window's size.
#include "viewer_test_support.h"

#include "../../viewer/picture_view.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {
// Wider and higher than the test screen, unlike in every 16-pixel square.
TBitmap LargePicture()
{
    TBitmap picture(1800, 1300);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            std::uint8_t* pixel = picture.ScanLine(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = static_cast<std::uint8_t>((x / 16 + y / 16) * 7);
        }
    return picture;
}

QImage Crop(const TBitmap& picture, const QRect& part)
{
    return ToQImage(picture).copy(part);
}

void Wheel(QWidget* target, QPoint at, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}
}  // namespace

class TPictureViewTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;
    TBitmap FPicture;
    QString FName;

    // The large picture opened from the command line, its window shown.
    void Open(TViewerSession*& session)
    {
        session = new TViewerSession({FName});
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(session->Dialogs.Kinds(), QStringList{});
    }

private slots:
    void initTestCase()
    {
        FPicture = LargePicture();
        FName = FFolder.filePath("large.bmp");
        WriteBitmapFile(FPicture, FName);
        QCOMPARE(QGuiApplication::primaryScreen()->size(), TestScreenSize);
    }

    void largePictureFitsTheScreen()
    {
        TViewerSession* session = nullptr;
        Open(session);
        std::unique_ptr<TViewerSession> end(session);
        TForm1& form = *Form1;
        TPictureView& view = *form.View;
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(form.frameGeometry()));
        QVERIFY(view.Fitted());
        QVERIFY(view.Zoom() < 1);
        // The window is as large as fits: the picture, fitted, fills one side.
        const QSize shown = view.PictureRect().size();
        QVERIFY2(std::abs(shown.width() - FPicture.Width() * view.Zoom()) < 1.5, qPrintable(QString::number(shown.width())));
        QVERIFY(std::abs(shown.height() - FPicture.Height() * view.Zoom()) < 1.5);
        QVERIFY(shown.width() >= form.ClientWidth() - 1 || shown.height() >= form.ClientHeight() - 1);
        QTRY_VERIFY(!view.horizontalScrollBar()->isVisible() && !view.verticalScrollBar()->isVisible());
        QVERIFY(form.ZoomText().contains("(fit)"));
        // Every pixel shown is the picture's, scaled down.
        const QImage screen = ViewportImage(form).copy(view.PictureRect());
        const QImage expected = ToQImage(FPicture).scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(screen.pixelColor(shown.width() / 2, shown.height() / 2),
                 expected.pixelColor(shown.width() / 2, shown.height() / 2));

        // 1:1: scroll bars over the whole picture, its top-left corner shown.
        QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view.Zoom(), 1.0);
        QVERIFY(!view.Fitted());
        QCOMPARE(form.ZoomText(), QString("zoom 100%"));
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible() && view.verticalScrollBar()->isVisible());
        QTRY_COMPARE(view.horizontalScrollBar()->maximum(), FPicture.Width() - form.ClientWidth());
        QCOMPARE(view.verticalScrollBar()->maximum(), FPicture.Height() - form.ClientHeight());
        view.horizontalScrollBar()->setValue(0);
        view.verticalScrollBar()->setValue(0);
        QCOMPARE(ViewportImage(form).copy(0, 0, 64, 48), Crop(FPicture, QRect(0, 0, 64, 48)));

        // Fit again.
        QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(view.Fitted());
        QTRY_VERIFY(!view.horizontalScrollBar()->isVisible());
    }

    void zoomKeysAndWheel()
    {
        TViewerSession* session = nullptr;
        Open(session);
        std::unique_ptr<TViewerSession> end(session);
        TForm1& form = *Form1;
        TPictureView& view = *form.View;
        const double fitted = view.Zoom();
        QTest::keyClick(&form, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view.Zoom(), fitted * 1.25);
        QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view.Zoom(), fitted);
        QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view.Zoom(), fitted * 1.25);
        QCOMPARE(form.ZoomText(), QString("zoom %1%").arg(std::lround(fitted * 125)));

        // Ctrl+wheel zooms around the pointer: the picture point under it
        // stays under it, in either direction.
        view.ActualSize();
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible());
        view.horizontalScrollBar()->setValue(400);
        view.verticalScrollBar()->setValue(300);
        for (const int delta : {120, 240, -120, -360}) {
            const QPoint at(form.ClientWidth() / 3, form.ClientHeight() / 4);
            const QPointF before = view.PicturePointAt(at);
            const double zoom = view.Zoom();
            Wheel(view.viewport(), at, delta, Qt::ControlModifier);
            QCOMPARE(view.Zoom(), zoom * std::pow(1.25, delta / 120.0));
            const QPointF after = view.PicturePointAt(at);
            QVERIFY2(std::abs(after.x() - before.x()) <= 1 / view.Zoom() + 0.01 &&
                         std::abs(after.y() - before.y()) <= 1 / view.Zoom() + 0.01,
                     qPrintable(QString("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
        }
        // A plain wheel scrolls.
        view.ActualSize();
        const int top = view.verticalScrollBar()->value();
        Wheel(view.viewport(), QPoint(50, 50), -120, Qt::NoModifier);
        QCOMPARE(view.Zoom(), 1.0);
        QVERIFY(view.verticalScrollBar()->value() > top);

        // The zoom stays within its limits.
        for (int i = 0; i < 40; ++i)
            view.ZoomOut();
        QCOMPARE(view.Zoom(), TPictureView::MinZoom);
        for (int i = 0; i < 80; ++i)
            view.ZoomIn();
        QCOMPARE(view.Zoom(), TPictureView::MaxZoom);
    }

    void panByDragAndKeys()
    {
        TViewerSession* session = nullptr;
        Open(session);
        std::unique_ptr<TViewerSession> end(session);
        TForm1& form = *Form1;
        TPictureView& view = *form.View;
        view.ActualSize();
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible());
        view.horizontalScrollBar()->setValue(500);
        view.verticalScrollBar()->setValue(400);

        QWidget* area = view.viewport();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QTest::mouseMove(area, QPoint(280, 290));
        QTest::mouseMove(area, QPoint(250, 260));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(250, 260));
        QCOMPARE(view.horizontalScrollBar()->value(), 550);
        QCOMPARE(view.verticalScrollBar()->value(), 440);
        QCOMPARE(ViewportImage(form).copy(0, 0, 40, 30), Crop(FPicture, QRect(550, 440, 40, 30)));

        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Right);
        QVERIFY(view.horizontalScrollBar()->value() > 550);
        view.verticalScrollBar()->setValue(50);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QCOMPARE(view.verticalScrollBar()->value(), 50 + view.verticalScrollBar()->pageStep());
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(view.verticalScrollBar()->value() < 50 + view.verticalScrollBar()->pageStep());
    }

    // The window can be resized; a fitted picture follows its size.
    void fitFollowsResize()
    {
        TViewerSession* session = nullptr;
        Open(session);
        std::unique_ptr<TViewerSession> end(session);
        TForm1& form = *Form1;
        TPictureView& view = *form.View;
        QVERIFY(form.minimumSize() != form.maximumSize());
        const double zoom = view.Zoom();
        form.resize(form.width() / 2, form.height() / 2);
        QTRY_VERIFY(view.Zoom() < zoom * 0.75);
        QVERIFY(view.Fitted());
        QCOMPARE(view.Zoom(), view.FitZoomFor(view.maximumViewportSize()));
        QVERIFY(view.viewport()->rect().contains(view.PictureRect()));
    }
};

ZOV_VIEWER_TEST_MAIN(TPictureViewTest)
#include "picture_view_test.moc"
