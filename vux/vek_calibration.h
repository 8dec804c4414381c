// The calibration table of a luminescent paint: one point per pressure and
// temperature, with its sensitive (and, for two-channel paints, reference)
// image and a factor for each image; its two file forms; and the pressure
// and temperature unit conversions.
//
// Files:
//   calibration list: "n251", then a header of blank-separated column names
//     ("P,<unit>", "T,<unit>", "Isens", "Lsens", "Iref", "Lref", in any
//     order), then one blank-separated row per point, up to an empty line;
//   calibration CSV: a header "P[<unit>],T[<unit>],Isens,Lsens[,Iref,Lref]",
//     then rows separated by commas (or blanks).
// Both are written with numbers in "%g" form with the significant digits
// that read back as the very value (decimal point whatever the locale) and
// read with "\n" or "\r\n" line ends.
//
// Errors: the readers and writers throw vek::FileError (unit "vuxStr"). A file
// that cannot be read or whose signature or header is wrong leaves the table
// unchanged; so does a row whose pressure, temperature or factor is not a
// finite number (a field that is not wholly a number included; a column no
// row has reached yet reads as 0), or whose factor is not above 0 (the error
// names the line and the column). The writers refuse, before writing
// anything, image names that are empty or hold a separator of the file form,
// and unit names that hold one: such names would read back shifted into
// other columns. A file is replaced only when written completely.
#pragma once

#include <string>
#include <vector>

namespace vek {

// One calibration point.
struct vek_cal_entry {
    std::string Iref;   // file name of the reference image
    std::string Isens;  // file name of the sensitive image
    double P;           // pressure, in the table's pressure unit
    double T;           // temperature, in the table's temperature unit
    double Lref;        // factor of the reference image
    double Lsens;       // factor of the sensitive image

    vek_cal_entry();
    // The column order of a calibration row.
    vek_cal_entry(double pressure, double temperature, const std::string sens_image, double sens_factor,
                  const std::string ref_image, double ref_factor);
};

struct vek_calibration {
    std::vector<vek_cal_entry> entries;  // the points in file order
    std::string p_unit;                  // unit of every P ("Pa")
    std::string t_unit;                  // unit of every T ("K")
    std::string reserved;                // copied and assigned only
    bool single;  // true: single-channel paint, points carry only Isens and Lsens

    vek_calibration();
    vek_calibration(const vek_calibration& other);
    vek_calibration& operator=(const vek_calibration& other);
    ~vek_calibration();

    // Empties the entries; units and single stay.
    void clear();
    // Converts every point to the given units, then takes their names as
    // written.
    void adjust_units(const std::string p_unit, const std::string t_unit);

    void load_file(const std::string file);
    void load_csv_file(const std::string file);
    void save_file(const std::string file) const;
    void save_csv_file(const std::string file) const;
};

}  // namespace vek

// Unit names compare without regard to case. Temperatures: "K", "C" (offset
// 273.16), "F", "R"; pressures: "Pa", "kPa", "bar", "atm" (both 100000 Pa),
// "kg/sm2", "kg/m2", "mm_h2o", "mm_hg", "torr", "psi", "psia". An unknown
// unit is reported on standard error and counts as kelvin or Pa.
double convert_temperature(double x, const std::string unit, const std::string new_unit);
double convert_pressure(double x, const std::string unit, const std::string new_unit);
