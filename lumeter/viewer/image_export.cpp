// The field view's exports: the shown image as a Tecplot point file (with the
// vector components when the view has a vector grid) or as a PNG picture of
// the false-colour image with its markers and the colour bar beside it.
#include <QBuffer>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <locale>
#include <sstream>

#include "Image_wgt.h"
#include "VekFunctionBar.h"
#include "image.h"
#include "messages.h"
#include "vek_atomic_file.h"
#include "vek_convert.h"
#include "vek_errors.h"

namespace {

constexpr const char* unit = "Image_wgt";
constexpr int line_tecplot_open = 845;
constexpr int line_tecplot_write = 846;

}  // namespace

void VekFieldView::export_tecplot(const std::string& file) {
    if (!image) return;
    const std::string caption = windowTitle().toLocal8Bit().toStdString();
    const bool grid = vector_grid != nullptr;
    const vek::bitmap<float>& field = *image->get_field();
    const vek::bitmap<unsigned char>& bkgr = *image->get_bkgr();
    const vek::bitmap<unsigned char>& roi = *image->get_roi();
    const int rows = grid ? vector_grid->values.get_height() : image->dim(1);
    const int columns = grid ? vector_grid->values.get_width() : image->dim(0);

    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "TITLE=\"" << caption << "\"\n";
    out << "VARIABLES =\"x\" \"y\" \"i\" " << (grid ? "\"u\" \"v\"" : "") << "\"b\"\n";
    out << "ZONE T=\"" << caption << "\" I=" << rows << ",J=" << columns << ",K=1,F=POINT\n";
    out << "DT=(DOUBLE DOUBLE DOUBLE DOUBLE " << (grid ? "DOUBLE DOUBLE " : "") << ")\n";
    // A pixel counts when it is valid and inside the region of interest.
    auto value_at = [&](int c, int r) -> float {
        return bkgr.get(c, r) == 0 && roi.get(c, r) != 0 ? field.get(c, r) : 0.0f;
    };
    if (!grid) {
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j)
                out << i << ' ' << j << ' ' << to_text(value_at(i, j)) << ' ' << (bkgr.get(i, j) != 0 ? 1 : 0) << '\n';
    } else {
        const double s = grid_step;
        for (int i = 0; i < columns; ++i) {
            for (int j = 0; j < rows; ++j) {
                const double x = s * (i + 0.5);
                const double y = s * (j + 0.5);
                float value = 0;
                if (x < field.get_width() && y < field.get_height())
                    value = value_at(static_cast<int>(x), static_cast<int>(y));
                float u, v;
                grid_node(i, j, u, v);
                out << i << ' ' << j << ' ' << to_text(value) << ' ' << to_text(u) << ' ' << to_text(v) << ' '
                    << (vector_grid->bkgr.get(i, j) != 0 ? 1 : 0) << '\n';
            }
        }
    }
    switch (write_file_atomically(file, out.str())) {
        case write_result::ok:
            return;
        case write_result::open_failed:
            throw vek::FileError(unit, line_tecplot_open, "Can't open file for writing!");
        case write_result::write_failed:
            throw vek::FileError(unit, line_tecplot_write, "File error!");
    }
}

void VekFieldView::export_png(const QString& file, VekFunctionBar* bar) {
    if (!image) return;
    const int w = image->dim(0);
    const int h = image->dim(1);
    // The strip beside the image holds the scale's whole labels, also when
    // the bar has not been laid out at that width.
    const int bw = bar ? std::max(bar->width(), bar->needed_width()) : 0;
    QPixmap picture(w + bw, h);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // The view rows 1 to h at zoom 1 are the image rows h - 1 down to 0: the
    // picture shows every row of the image and nothing beyond it. The
    // markers are drawn in the same rows, one above their view row.
    painter.drawImage(0, 0, cache->get(QRect(0, 1, w, h), 1.0f));
    painter.save();
    painter.translate(0, -1);
    draw_markers(&painter, 0, 1, w, h, true, 1.0f);
    painter.restore();
    painter.fillRect(QRect(w, 0, w + bw, h), Qt::white);
    if (bar) {
        painter.setFont(bar->font());  // the font the bar's width was measured in
        bar->paint(&painter, QRect(QPoint(w, 0), QPoint(2 * w + bw - 1, h - 1)));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = picture.save(&buffer, "PNG");
    if (!encoded || write_file_atomically(file.toStdString(), bytes.toStdString()) != write_result::ok)
        vek::message("Can't write the picture " + file.toStdString());
}
