// Loading a calibration's images: the dark images and every point's images
// are read into the images list by an operation on the worker thread, in an
// order on which find_calibration_image relies:
//   1. the reference dark image "wind_off_dark_refe", when its file is named;
//   2. the sensitive dark image "wind_off_dark_sens", when its file is named;
//   3. for each point in table order its sensitive image, then (two-channel
//      tables) its reference image, each named after its file.
// Every point must name its images: a table with a point that does not is
// refused before anything is read, since the images after it would otherwise
// be taken for the wrong points.
#pragma once

#include <string>

#include "image.h"
#include "vek_calibration.h"
#include "vek_threads.h"

// Names of the dark images in the images list.
inline constexpr const char* dark_refe_name = "wind_off_dark_refe";
inline constexpr const char* dark_sens_name = "wind_off_dark_sens";

// The file read for an image name of a calibration: a relative name is taken
// in directory (which ends with a separator), an absolute one as it stands.
// "\\" counts as a separator, as in names written on Windows.
std::string resolve_calibration_file(const std::string& directory, const std::string& name);

// The index of the first point that lacks an image name (the sensitive one,
// or the reference one of a two-channel table), or -1 when every point names
// its images; sensitive tells which is missing.
int find_point_without_image(const vek::vek_calibration& calibration, bool& sensitive);

class load_images_operation : public vek_operation {
public:
    // Reads the names through the pointers when it runs; none is owned, all
    // must outlive the run. Empty dark file names read no dark image.
    load_images_operation(const std::string* directory, const std::string* dark_refe_file,
                          const std::string* dark_sens_file, const vek::vek_calibration* calibration);
    ~load_images_operation() override;

    // Empties the images list and reads the images; set_done when all were
    // read, set_failed (with a progress text) when one cannot be read, when a
    // point names no image, or when the worker is asked to abort. Images read
    // before a failure stay in the list.
    void run(message_channel& channel) override;

    const std::string* directory;
    const std::string* dark_refe_file;
    const std::string* dark_sens_file;
    const vek::vek_calibration* calibration;
    // How many files are read at once (the worker thread reading too); 0:
    // one per processor that the process may run on. The images enter the
    // list in their order whatever the number.
    unsigned threads = 0;
    // After a failed run, the file that could not be read, as the loader
    // opened it; empty when the run succeeded or failed otherwise (abort, a
    // point without an image name).
    std::string failed_file;

private:
    // True when the worker has been asked to abort (the operation is then failed).
    bool aborted(message_channel& channel);
};

// The image of point n of the calibration in the images list: its sensitive
// image, or its reference image when sensitive is false. The dark images are
// skipped wherever they stand; the other images count in the order
// load_images_operation reads them. Null when the list holds too few images
// or n is negative, and for reference images of a single-channel table. An image without values raises vek::AlgoError.
vek::image* find_calibration_image(const vek::imagesList& images, const vek::vek_calibration& calibration, int n,
                                   bool sensitive);
