// Reading and writing zov files through QImageReader and QImageWriter.
//
// The container has no magic number, so a file is taken for zov by its name
// (format "zov"), or by content only when it has exactly the shape an
// encoder writes: a word count N >= 1 followed by exactly N words (on a
// device of unknown size, N a multiple of 256, as every file we write has),
// whose stream starts with a 12-bit width and height both in 1 .. 4095.
//
// Writing: QImageWriter's quality 1 .. 100 (0 counts as 1) encodes at that
// quality, as zovconv encode --quality does; without one (-1, Qt's
// default) the file has the default per-mille targets, as zovconv encode
// without options.
#pragma once

#include <QImageIOHandler>

class TZovImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;

    // Whether the device's next bytes are a zov container: any count a
    // reader accepts when the format is known, the encoder's exact shape
    // when the content alone must tell. The device's position is kept.
    static bool CanRead(QIODevice* device, bool formatKnown);

private:
    int FQuality = -1;   // QImageWriter's quality; below 0: the default targets
};
