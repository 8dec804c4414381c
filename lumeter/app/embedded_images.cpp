#include "embedded_images.h"

#include <cstdlib>

#include <QFile>

// The resources live in this static library; register them even when the
// linker left out the object file that would have registered them itself.
// (Outside any namespace, as resource registration requires.)
static void register_resources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(lumeter_images);
        return true;
    }();
    (void)registered;
}

namespace {

EmbeddedImageFactory* factory = nullptr;

// Installed during static initialisation, before the program body runs.
[[maybe_unused]] const bool installed = [] {
    install_embedded_images();
    std::atexit(remove_embedded_images);
    return true;
}();

}  // namespace

QImage find_embedded_image(const QString& name) {
    // A name with a folder in it could reach resources outside the collection.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return QImage();
    register_resources();
    // Opened as a file: the image reader would also try the name with
    // extensions appended.
    QFile file(QStringLiteral(":/embedded/") + name);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    QImage image;
    image.loadFromData(file.readAll());
    return image;
}

QImage EmbeddedImageFactory::data(const QString& name) {
    if (name.isNull()) return QImage();
    auto it = images.constFind(name);
    if (it != images.constEnd()) return *it;
    QImage image = find_embedded_image(name);
    if (!image.isNull()) images.insert(name, image);
    return image;
}

void install_embedded_images() {
    if (!factory) factory = new EmbeddedImageFactory;
}

void remove_embedded_images() {
    delete factory;
    factory = nullptr;
}

EmbeddedImageFactory* embedded_image_factory() { return factory; }

QPixmap embedded_pixmap(const QString& name) {
    QImage image = factory ? factory->data(name) : find_embedded_image(name);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
