// PNG and BMP plug-in through Qt's image reader and writer. Every image reads
// as grey: colour through Qt's grey conversion, 16-bit grey PNG keeping its
// 16 bits. Writing gives 8-bit grey (values rounded and clamped to 0..255),
// or 16-bit grey for a PNG when 16-bit samples are asked for.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "lumeter_2dio.h"
#include "sample_convert.h"

namespace {

using lumeter_2dio::report;

// Creates or truncates path and writes every byte of bytes, looping because a write may take only
// part of the data; reports and returns false on any failure, including a failing close.
bool write_all(const char* path, const QByteArray& bytes, const lumeter_2dio_host* host) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        // An interrupted write has written nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        ok = n > 0;
        if (ok) {
            data += n;
            left -= size_t(n);
        }
    }
    // errno is saved before close can change it; when the writes succeeded but close fails, error
    // stays 0 and the message falls back to close's errno.
    const int error = ok ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
    if (!ok) {
        report(host, LUMETER_2DIO_LOG_WARNING,
               std::string("cannot write the file: ") + std::generic_category().message(error ? error : errno));
    }
    return ok;
}

// Qt knows its formats by lower-case names such as "png"; a null extension gives an empty name,
// which lets Qt detect the format from the content.
QByteArray qt_format(const char* extension) { return QByteArray(extension ? extension : "").toLower(); }

int32_t qimage_read(const char* path, const char* extension, const lumeter_2dio_host* host) {
    // The name is opened as the bytes it is: turned into a QString and back,
    // a name that is not valid in the locale's encoding would name no file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(host, LUMETER_2DIO_LOG_WARNING,
               std::string("cannot open the file: ") + std::generic_category().message(errno));
        return 0;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        report(host, LUMETER_2DIO_LOG_WARNING, "cannot open the file: " + file.errorString().toStdString());
        return 0;
    }
    // Opens the file from the descriptor so the raw bytes of path are used, not a name converted
    // through QString.
    QImageReader reader(&file, qt_format(extension));
    const QSize size = reader.size();
    // size() reads only the header, so an oversized image is refused before it is decoded; the
    // product is taken in 64 bits so it cannot overflow int. For example, 20000 x 20000 =
    // 400,000,000 pixels exceeds 268,435,456. When the header gives no size, this check is
    // skipped.
    if (size.isValid() && int64_t(size.width()) * size.height() > LUMETER_2DIO_MAX_PIXELS) {
        report(host, LUMETER_2DIO_LOG_WARNING,
               "image size " + std::to_string(size.width()) + " x " + std::to_string(size.height()) + " out of range");
        return 0;
    }
    QImage image;
    if (!reader.read(&image)) {
        report(host, LUMETER_2DIO_LOG_WARNING, "cannot read the image: " + reader.errorString().toStdString());
        return 0;
    }
    // Only 16-bit grey keeps its depth; every other format, colour included, goes through Qt's
    // 8-bit grey conversion.
    const bool wide = image.format() == QImage::Format_Grayscale16;
    if (!wide) image = image.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) {
        report(host, LUMETER_2DIO_LOG_WARNING, "cannot convert the image to grey");
        return 0;
    }
    const int width = image.width();
    const int height = image.height();
    if (!host->begin(host->context, width, height, wide ? LUMETER_2DIO_U16 : LUMETER_2DIO_U8)) return 0;
    // One row buffer is reused for every row, and its samples convert to float exactly.
    std::vector<float> row(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        if (wide) {
            const auto* line = reinterpret_cast<const uint16_t*>(image.constScanLine(r));
            for (int c = 0; c < width; ++c) row[size_t(c)] = line[c];
        } else {
            const uchar* line = image.constScanLine(r);
            for (int c = 0; c < width; ++c) row[size_t(c)] = line[c];
        }
        if (host->rows(host->context, row.data(), 1) != 1) return 0;
    }
    return 1;
}

int32_t qimage_write(const char* path, const char* extension, const float* values, int32_t width, int32_t height,
                     int32_t format, const lumeter_2dio_host* host) {
    const QByteArray type = qt_format(extension);
    // 16-bit output happens only for PNG with U16 requested; BMP, or any other format asked for,
    // gets 8-bit grey, so a value of 300 is written as 255.
    const bool wide = format == LUMETER_2DIO_U16 && type == "png";
    QImage image(width, height, wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    // A QImage of the requested size is null when its pixel memory cannot be allocated.
    if (image.isNull()) {
        report(host, LUMETER_2DIO_LOG_WARNING, "out of memory for the image");
        return 0;
    }
    for (int r = 0; r < height; ++r) {
        // The row offset is computed in size_t so width times height cannot overflow int.
        const float* in = values + size_t(r) * size_t(width);
        if (wide) {
            auto* line = reinterpret_cast<uint16_t*>(image.scanLine(r));
            for (int c = 0; c < width; ++c) line[c] = lumeter_2dio::to_u16(in[c]);
        } else {
            uchar* line = image.scanLine(r);
            for (int c = 0; c < width; ++c) line[c] = lumeter_2dio::to_u8(in[c]);
        }
    }
    // Encoded in memory first: Qt's file writer does not tell when the last
    // buffered bytes fail to reach the file.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, type);
    if (!writer.write(image)) {
        report(host, LUMETER_2DIO_LOG_WARNING, "cannot encode the image: " + writer.errorString().toStdString());
        return 0;
    }
    // Only the fully encoded bytes reach the file, so encoder errors never leave a half-written
    // file behind.
    return write_all(path, encoded, host) ? 1 : 0;
}

// Formats are offered in this order, PNG before BMP.
const lumeter_2dio_format formats[] = {
    {"PNG", "png", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
    {"BMP", "bmp", LUMETER_2DIO_READ | LUMETER_2DIO_WRITE},
};

// A static table, so the pointer returned by lumeter_2dio_describe stays valid as long as the
// module is loaded.
const lumeter_2dio_module module_table = {
    LUMETER_2DIO_ABI_VERSION, "qimage", int32_t(sizeof formats / sizeof formats[0]), formats, qimage_read, qimage_write,
};

}  // namespace

extern "C" LUMETER_2DIO_EXPORT int32_t lumeter_2dio_abi_version(void) { return LUMETER_2DIO_ABI_VERSION; }
extern "C" LUMETER_2DIO_EXPORT const lumeter_2dio_module* lumeter_2dio_describe(void) { return &module_table; }
