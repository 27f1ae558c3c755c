// An image control: shows what was drawn on it, top-left, at natural size.
#pragma once

#include "../codec/bitmap.h"

#include <QImage>
#include <QWidget>

// The codec's 24-bit picture as a QImage (bytes blue, green, red; row 0 top).
QImage ToQImage(const TBitmap& picture);

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    // Draws the picture with its top-left corner at (0, 0). What lies outside
    // it keeps what was drawn before.
    void Draw(const TBitmap& picture);

    // Everything drawn so far.
    const QImage& Canvas() const { return FCanvas; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FCanvas;
};
