// Plugin entry: which devices the zov handler serves.
#include "zov_image_plugin.h"

#include "zov_image_handler.h"

// A named format is answered without touching the device. With no name, the device must be open
// and its content decides, and then only reading is offered.
QImageIOPlugin::Capabilities TZovImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "zov")
        return CanRead | CanWrite;
    if (!format.isEmpty() || !device || !device->isOpen())
        return {};
    Capabilities result;
    if (device->isReadable() && TZovImageHandler::CanRead(device, false))
        result |= CanRead;
    return result;
}

QImageIOHandler* TZovImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new TZovImageHandler;
    handler->setDevice(device);
    // An empty format means the content was recognised, so the handler is labelled zov.
    handler->setFormat(format.isEmpty() ? QByteArray("zov") : format);
    return handler;
}
