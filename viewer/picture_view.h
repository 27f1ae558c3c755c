// The main window's picture area: a scroll area showing the document's
// picture and, after a try, its reconstruction, at any zoom.
//
// Zoom: fit to the viewport, 1:1, or steps in and out around a point that
// stays put (the pointer for Ctrl+wheel, the centre for the keys). Pan by
// dragging with the left button and by the keyboard (arrows, page keys).
// Before and after: with a reconstruction present, either one fills the
// view at the same zoom and position, or both are shown split by a divider
// the user drags (source left, reconstruction right).
#pragma once

#include "../codec/bitmap.h"

#include <QAbstractScrollArea>
#include <QImage>

// The codec's 24-bit picture as a QImage (bytes blue, green, red; row 0 top).
QImage ToQImage(const TBitmap& picture);

enum class TShownPicture { Source, Reconstruction, Split };

class TPictureView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);

    // A new source drops the reconstruction; the zoom stays as it is.
    void SetSource(const QImage& picture);
    const QImage& Source() const { return FSource; }
    // A null image drops the reconstruction.
    void SetReconstruction(const QImage& picture);
    const QImage& Reconstruction() const { return FReconstruction; }
    bool HasReconstruction() const { return !FReconstruction.isNull(); }
    QSize PictureSize() const { return FSource.size(); }

    // What is on screen: the source while there is no reconstruction, while
    // the source is held (key) or toggled on (menu), else the split view or
    // the reconstruction.
    TShownPicture Shown() const;
    void SetSourceHeld(bool held);
    void SetSourceToggled(bool on);
    bool SourceToggled() const { return FSourceToggled; }
    void SetSplit(bool on);
    bool Split() const { return FSplit; }
    // The divider's place as a share of the viewport's width (0 to 1).
    double SplitPosition() const { return FSplitPosition; }
    void SetSplitPosition(double share);
    // The divider's x in viewport coordinates.
    int DividerX() const;

    // Zoom: display pixels per picture pixel.
    static constexpr double MinZoom = 1.0 / 64;
    static constexpr double MaxZoom = 32;
    double Zoom() const { return FZoom; }
    bool Fitted() const { return FFitted; }
    // The zoom that shows the whole picture in a viewport of that size.
    double FitZoomFor(QSize viewport) const;
    // Sets the zoom keeping the picture point under `anchor` (viewport
    // coordinates) where it is. Leaves fit mode.
    void SetZoom(double zoom, QPointF anchor);
    void SetZoom(double zoom);  // around the viewport's centre
    void ZoomIn();
    void ZoomOut();
    // Fits the picture now and whenever the viewport's size changes.
    void FitToWindow();
    void ActualSize();

    // Where the picture lies in the viewport (its visible part).
    QRect PictureRect() const;
    // The picture point shown at a viewport point.
    QPointF PicturePointAt(QPointF viewportPoint) const;

signals:
    // Zoom, fit mode, or what is on screen changed.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize ContentSize() const;
    // Top-left of the picture in viewport coordinates.
    QPointF Origin() const;
    void UpdateScrollBars();
    void Changed();
    void DrawPicture(class QPainter& painter, const QImage& picture, QImage& scaled, const QRect& clip) const;
    bool NearDivider(QPoint viewportPoint) const;

    QImage FSource;
    QImage FReconstruction;
    // Smoothly scaled copies for zooms below 1, made when first needed.
    mutable QImage FScaledSource;
    mutable QImage FScaledReconstruction;
    double FZoom = 1;
    bool FFitted = false;
    bool FSplit = false;
    bool FSourceHeld = false;
    bool FSourceToggled = false;
    double FSplitPosition = 0.5;
    enum class TDrag { None, Pan, Divider } FDrag = TDrag::None;
    QPoint FDragLast;
};
