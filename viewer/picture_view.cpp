// Drawing, zooming and panning of the picture area.
#include "picture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns codec bitmaps into images, draws a picture or its reconstruction in a scrollable viewport,
// and translates wheel and mouse input into zoom, pan and divider moves. Shown picks what
// paintEvent draws; Origin, ContentSize and FZoom give DrawPicture its mapping between viewport
// and picture. Each scaled copy is valid for one picture at one zoom, so code that changes either
// has to reset it. A new zoom also needs UpdateScrollBars, because the scroll ranges depend on the
// content's size.
QImage ToQImage(const TBitmap& picture)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    // QImage pads its rows to a multiple of four bytes; copying Stride bytes relies on the
    // bitmap's rows being no longer than that.
    for (std::int32_t row = 0; row < picture.Height(); ++row)
        std::memcpy(image.scanLine(row), picture.ScanLine(row), static_cast<std::size_t>(picture.Stride()));
    return image;
}

namespace {
constexpr double ZoomStep = 1.25;
constexpr int DividerGrip = 5;  // pixels either side of the divider that grab it
}  // namespace

TPictureView::TPictureView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is down, and the cursor could not
    // change over the divider.
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
}

void TPictureView::SetSource(const QImage& picture)
{
    FSource = picture;
    FReconstruction = QImage();
    FScaledSource = FScaledReconstruction = QImage();
    // In fit mode the new picture gets its own zoom; otherwise the zoom in use is kept.
    if (FFitted)
        FZoom = FitZoomFor(maximumViewportSize());
    UpdateScrollBars();
    Changed();
}

void TPictureView::SetReconstruction(const QImage& picture)
{
    FReconstruction = picture;
    FScaledReconstruction = QImage();
    Changed();
}

TShownPicture TPictureView::Shown() const
{
    // The source wins over the split view. Holding and toggling are separate flags, so releasing
    // the key leaves a toggled source on screen.
    if (!HasReconstruction() || FSourceHeld || FSourceToggled)
        return TShownPicture::Source;
    return FSplit ? TShownPicture::Split : TShownPicture::Reconstruction;
}

void TPictureView::SetSourceHeld(bool held)
{
    if (held != FSourceHeld) {
        FSourceHeld = held;
        Changed();
    }
}

void TPictureView::SetSourceToggled(bool on)
{
    if (on != FSourceToggled) {
        FSourceToggled = on;
        Changed();
    }
}

void TPictureView::SetSplit(bool on)
{
    if (on != FSplit) {
        FSplit = on;
        Changed();
    }
}

void TPictureView::SetSplitPosition(double share)
{
    FSplitPosition = std::clamp(share, 0.0, 1.0);
    viewport()->update();
}

int TPictureView::DividerX() const
{
    return static_cast<int>(std::lround(FSplitPosition * viewport()->width()));
}

// A 4000 x 3000 picture in 800 x 700 gives min(0.2, 0.233) = 0.2. A 10 x 10 picture would give 70
// there and is held at MaxZoom. Without a picture or room the zoom is 1, which avoids a division
// by zero.
double TPictureView::FitZoomFor(QSize viewport) const
{
    if (FSource.isNull() || viewport.isEmpty())
        return 1;
    const double zoom = std::min(static_cast<double>(viewport.width()) / FSource.width(),
                                 static_cast<double>(viewport.height()) / FSource.height());
    return std::clamp(zoom, MinZoom, MaxZoom);
}

// The 1e-9 absorbs floating-point error: a fitted width may come out as 799.9999999999 and would
// otherwise be cut to 799.
QSize TPictureView::ContentSize() const
{
    // Rounded down, so that a fitted picture never needs a scroll bar.
    return QSize(static_cast<int>(FSource.width() * FZoom + 1e-9),
                 static_cast<int>(FSource.height() * FZoom + 1e-9));
}

// The axes are independent: 500 pixels of content in an area of 801 start at 301 / 2 = 150, while
// 1200 in 800 start at minus the scroll value.
QPointF TPictureView::Origin() const
{
    const QSize content = ContentSize();
    const QSize area = viewport()->size();
    const double x = content.width() <= area.width() ? (area.width() - content.width()) / 2
                                                      : -horizontalScrollBar()->value();
    const double y = content.height() <= area.height() ? (area.height() - content.height()) / 2
                                                        : -verticalScrollBar()->value();
    return QPointF(x, y);
}

QRect TPictureView::PictureRect() const
{
    return QRectF(Origin(), QSizeF(ContentSize())).toRect().intersected(viewport()->rect());
}

// With the origin at 150 and zoom 2, viewport x 350 is picture x 100. Points in the margin give
// coordinates outside the picture.
QPointF TPictureView::PicturePointAt(QPointF viewportPoint) const
{
    return (viewportPoint - Origin()) / FZoom;
}

void TPictureView::UpdateScrollBars()
{
    const QSize content = ContentSize();
    // A picture that fits the viewport without scroll bars needs none,
    // even while they are still shown.
    const QSize most = maximumViewportSize();
    const bool fits = content.width() <= most.width() && content.height() <= most.height();
    const QSize area = fits ? most : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(std::max(1, area.width() / 20));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(std::max(1, area.height() / 20));
}

void TPictureView::SetZoom(double zoom, QPointF anchor)
{
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // Taken before FZoom changes, since PicturePointAt works with the zoom and scroll values still
    // in force.
    const QPointF point = PicturePointAt(anchor);
    FFitted = false;
    if (zoom != FZoom) {
        FZoom = zoom;
        FScaledSource = FScaledReconstruction = QImage();
    }
    // Ranges come first because setValue clamps to them. Going from zoom 1 to 2 at scroll 300 with
    // anchor x 100, the point is 400 and the new value 400 * 2 - 100 = 700, which may exceed the
    // old maximum.
    UpdateScrollBars();
    // Where the anchored point lands now; scroll so that it is back under
    // the anchor (a centred picture ignores the scroll bars).
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(point.x() * FZoom - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(point.y() * FZoom - anchor.y())));
    Changed();
}

void TPictureView::SetZoom(double zoom)
{
    SetZoom(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void TPictureView::ZoomIn()
{
    SetZoom(FZoom * ZoomStep);
}

void TPictureView::ZoomOut()
{
    SetZoom(FZoom / ZoomStep);
}

void TPictureView::FitToWindow()
{
    const double zoom = FitZoomFor(maximumViewportSize());
    if (zoom != FZoom) {
        FZoom = zoom;
        FScaledSource = FScaledReconstruction = QImage();
    }
    // Set before UpdateScrollBars: bars that appear or vanish there can resize the viewport, and
    // resizeEvent reads this flag.
    FFitted = true;
    UpdateScrollBars();
    Changed();
}

void TPictureView::ActualSize()
{
    SetZoom(1);
}

void TPictureView::Changed()
{
    viewport()->update();
    emit ViewChanged();
}

void TPictureView::DrawPicture(QPainter& painter, const QImage& picture, QImage& scaled, const QRect& clip) const
{
    const QPointF origin = Origin();
    const QSize content = ContentSize();
    const QRectF area = QRectF(origin, QSizeF(content)).intersected(QRectF(clip));
    if (area.isEmpty() || picture.isNull())
        return;
    if (FZoom < 1) {
        // Below 1:1 every display pixel averages several picture pixels.
        if (scaled.isNull())
            scaled = picture.scaled(content, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(area, scaled, area.translated(-origin));
        return;
    }
    // At 1:1 and above each picture pixel is a square of display pixels.
    const QRectF wanted((area.topLeft() - origin) / FZoom, area.size() / FZoom);
    // Grown to whole picture pixels: at zoom 4 with origin -10, an area 100 wide covers picture x
    // 2.5 to 27.5, so columns 2 to 27 are drawn from -2 to 102 and the clip cuts the overhang.
    const QRect source = wanted.toAlignedRect().intersected(picture.rect());
    const QRectF target(origin + QPointF(source.topLeft()) * FZoom, QSizeF(source.size()) * FZoom);
    painter.save();
    painter.setClipRect(area);
    painter.drawImage(target, picture, QRectF(source));
    // Lifts the clip again; the right half's clip would otherwise hide the left column of the
    // divider.
    painter.restore();
}

void TPictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    const QRect all = viewport()->rect();
    switch (Shown()) {
    case TShownPicture::Source:
        DrawPicture(painter, FSource, FScaledSource, all);
        break;
    case TShownPicture::Reconstruction:
        DrawPicture(painter, FReconstruction, FScaledReconstruction, all);
        break;
    case TShownPicture::Split: {
        const int x = DividerX();
        DrawPicture(painter, FSource, FScaledSource, QRect(0, 0, x, all.height()));
        DrawPicture(painter, FReconstruction, FScaledReconstruction, QRect(x, 0, all.width() - x, all.height()));
        // Drawn last, over the seam: with x at 400 it covers columns 399 and 400.
        painter.fillRect(QRect(x - 1, 0, 2, all.height()), palette().color(QPalette::Highlight));
        break;
    }
    }
}

void TPictureView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (FFitted) {
        // This size leaves out scroll bars, so a bar coming or going does not alter the fitted
        // zoom and set off another round.
        const double zoom = FitZoomFor(maximumViewportSize());
        if (zoom != FZoom) {
            FZoom = zoom;
            FScaledSource = FScaledReconstruction = QImage();
            emit ViewChanged();
        }
    }
    UpdateScrollBars();
}

void TPictureView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units. Finer wheels send parts of it: 60 units zoom by 1.25^0.5,
        // about 1.118.
        const double steps = event->angleDelta().y() / 120.0;
        // A purely sideways turn must not reach SetZoom, which would end fit mode.
        if (steps != 0)
            SetZoom(FZoom * std::pow(ZoomStep, steps), event->position());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool TPictureView::NearDivider(QPoint viewportPoint) const
{
    return Shown() == TShownPicture::Split && std::abs(viewportPoint.x() - DividerX()) <= DividerGrip;
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Decided once at the press, so a pan that crosses the divider stays a pan.
    FDrag = NearDivider(event->position().toPoint()) ? TDrag::Divider : TDrag::Pan;
    FDragLast = event->position().toPoint();
    if (FDrag == TDrag::Pan)
        viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void TPictureView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    switch (FDrag) {
    case TDrag::Divider:
        SetSplitPosition(viewport()->width() > 0 ? static_cast<double>(at.x()) / viewport()->width() : 0.5);
        break;
    case TDrag::Pan: {
        const QPoint moved = at - FDragLast;
        // Moving the pointer right by 10 lowers the scroll value by 10, so the picture follows the
        // pointer.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
        break;
    }
    case TDrag::None:
        if (NearDivider(at))
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
        break;
    }
    FDragLast = at;
    event->accept();
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FDrag = TDrag::None;
        viewport()->unsetCursor();
    }
    event->accept();
}

void TPictureView::scrollContentsBy(int, int)
{
    // Everything is repainted, as the divider keeps its place while the picture moves under it.
    viewport()->update();
}
