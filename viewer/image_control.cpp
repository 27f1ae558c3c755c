// Image control drawing and the picture conversion to QImage.
#include "image_control.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

// Copies codec pictures into QImages and paints them onto a canvas that the widget shows on each
// repaint. The canvas persists between Draw calls and grows but never shrinks.
QImage ToQImage(const TBitmap& picture)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    for (std::int32_t row = 0; row < picture.Height(); ++row)
        std::memcpy(image.scanLine(row), picture.ScanLine(row),
                    static_cast<std::size_t>(picture.Stride()));
    return image;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::Draw(const TBitmap& picture)
{
    // Each side is grown on its own: a 100 x 50 canvas receiving an 80 x 60 picture becomes 100 x
    // 60, and the 20 columns at the right keep their old content.
    const int width = std::max(FCanvas.width(), static_cast<int>(picture.Width()));
    const int height = std::max(FCanvas.height(), static_cast<int>(picture.Height()));
    if (width != FCanvas.width() || height != FCanvas.height()) {
        QImage grown(width, height, QImage::Format_RGB32);
        grown.fill(palette().color(QPalette::Window));
        QPainter painter(&grown);
        painter.drawImage(0, 0, FCanvas);
        FCanvas = grown;
    }
    if (picture.Width() > 0 && picture.Height() > 0) {
        QPainter painter(&FCanvas);
        painter.drawImage(0, 0, ToQImage(picture));
    }
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, FCanvas);
}
