// The pictures compiled into the program (tool-bar icons, cursors and their
// masks, window icons), asked for by file name: "fileopen.png".
//
// They are Qt resources under ":/embedded/"; names are compared exactly
// (case matters). A name the collection does not hold gives a null image and
// is not reported: the window that asked shows no icon.
#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

// Decodes the named picture; a null image for a null or unknown name.
QImage find_embedded_image(const QString& name);

// Serves each picture decoded once: later requests get the same image data.
class EmbeddedImageFactory {
public:
    // The named picture, or a null image.
    QImage data(const QString& name);

private:
    QHash<QString, QImage> images;
};

// Creates the one factory (when there is none yet); runs at start-up.
void install_embedded_images();
// Deletes it; runs at exit.
void remove_embedded_images();
// The installed factory, or null.
EmbeddedImageFactory* embedded_image_factory();

// The named picture as a pixmap, from the factory when one is installed.
// GUI thread only.
QPixmap embedded_pixmap(const QString& name);
