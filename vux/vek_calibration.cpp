#include "vek_calibration.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

#include <locale.h>
#include <stdlib.h>

#include "large_buffer.h"
#include "vek_atomic_file.h"
#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "whole_file.h"

namespace {

// The unit that the calibration files' errors name.
const char* const unit = "vuxStr";

const char* const list_signature = "n251";

// What tells the two file forms apart.
struct file_form {
    bool signature;                 // the list form starts with "n251"
    const char* header_separators;  // between the header's column names
    const char* row_separators;     // between the fields of a row
    const char* pressure_prefix;    // "P," or "P["
    const char* temperature_prefix;
    bool unit_in_brackets;  // the unit ends one character before the token does
    char field_separator;   // what the writer puts between fields
};

const file_form list_form{true, " \t", " \t", "P,", "T,", false, ' '};
const file_form csv_form{false, ", ", " \t,", "P[", "T[", true, ','};

bool starts_with(const std::string& text, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && equal_no_case(text.substr(0, n), prefix);
}

// A set of separators, looked up by character: a table of millions of rows
// is split character by character.
class separator_set {
public:
    explicit separator_set(const char* separators) {
        for (; *separators; ++separators) in_[static_cast<unsigned char>(*separators)] = true;
    }
    bool operator()(char c) const { return in_[static_cast<unsigned char>(c)]; }
    // Where the first character of text at or after pos that is not a
    // separator stands, or text's size.
    size_t skip(std::string_view text, size_t pos) const {
        while (pos < text.size() && (*this)(text[pos])) ++pos;
        return pos;
    }

private:
    bool in_[256] = {};
};

// to := from; a copy of several MB into memory asked in huge pages.
void assign_text(std::string& to, std::string_view from) {
    if (from.size() >= (size_t(4) << 20) && to.capacity() < from.size()) {
        std::string fresh;
        fresh.reserve(from.size());
        vek::advise_large_buffer(fresh.data(), fresh.capacity());
        to.swap(fresh);
    }
    to.assign(from);
}

// Tokens of text between runs of separators (empty fields vanish).
std::vector<std::string> split(std::string_view text, const separator_set& separator) {
    std::vector<std::string> tokens;
    for (size_t pos = separator.skip(text, 0); pos < text.size(); pos = separator.skip(text, pos)) {
        size_t end = pos;
        while (end < text.size() && !separator(text[end])) ++end;
        tokens.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

// As split, but the first fields go into row in place (those beyond it are
// only counted), so that a table of millions of rows is read without a new
// vector and new strings for each. The number of tokens.
size_t split_into(std::string_view text, const separator_set& separator, std::vector<std::string>& row) {
    size_t count = 0;
    for (size_t pos = separator.skip(text, 0); pos < text.size(); pos = separator.skip(text, pos)) {
        size_t end = pos;
        while (end < text.size() && !separator(text[end])) ++end;
        if (count < row.size()) assign_text(row[count], text.substr(pos, end - pos));
        ++count;
        pos = end;
    }
    return count;
}

// The lines of a text read whole, each without its "\n" and one "\r" before
// it; the last line may lack its line end.
class line_reader {
public:
    explicit line_reader(std::string_view text) : text_(text) {}
    bool read(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }
    // What the following reads give, without moving.
    line_reader rest() const { return *this; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The number a field of a row holds, read in the "C" locale. An empty field
// (a column that no row has reached yet) reads as 0. Text that is not wholly
// a number is refused, naming its line and column: read as its leading
// number or as 0, a word in the pressure column would become a calibration
// point that was never measured.
double field_number(const std::string& text, int line_number, int column, const char* name) {
    if (text.empty()) return 0.0;
    // Plain decimal numbers, nearly all of a table, are read by from_chars,
    // which rounds as strtod does and is several times faster; whatever it
    // does not read whole (a sign "+", hexadecimal, "inf", a number out of
    // range, a NUL inside the field) goes to strtod.
    const char* const first = text.data();
    const char* const last = first + text.size();
    if (*first != '+') {
        double value = 0.0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) return value;
    }
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c_locale);
    if (end == text.c_str() || *end != '\0')
        throw vek::FileError(
            unit, __LINE__,
            vek::lasting_text("Wrong calibration value in line " + std::to_string(line_number) + ", column " +
                              std::to_string(column + 1) + ": " + name + " is not a number!"));
    return value;
}

// Columns that the header names; -1 when absent.
struct header_columns {
    int P = -1, T = -1, Isens = -1, Lsens = -1, Iref = -1, Lref = -1;
    std::string p_unit, t_unit;
};

std::string unit_of(const std::string& token, const file_form& form) {
    if (!form.unit_in_brackets) return token.substr(2);
    return token.size() > 3 ? token.substr(2, token.size() - 3) : std::string();
}

header_columns parse_header(const std::vector<std::string>& tokens, const file_form& form) {
    header_columns h;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        int column = static_cast<int>(i);
        if (equal_no_case(token, "Isens"))
            h.Isens = column;
        else if (equal_no_case(token, "Lsens"))
            h.Lsens = column;
        else if (equal_no_case(token, "Iref"))
            h.Iref = column;
        else if (equal_no_case(token, "Lref"))
            h.Lref = column;
        else if (starts_with(token, form.pressure_prefix)) {
            h.P = column;
            h.p_unit = unit_of(token, form);
        } else if (starts_with(token, form.temperature_prefix)) {
            h.T = column;
            h.t_unit = unit_of(token, form);
        }
    }
    return h;
}

// Refuses a value no calibration point can have: not a finite number, or
// (for an image factor) not above 0. Images are divided by their factor in
// single precision, so a factor must also stay a normal float: a smaller one
// would turn into 0 and a larger one into infinity.
// What is wrong with the value, or null.
const char* value_fault(double value, bool factor) {
    if (!factor) return std::isfinite(value) ? nullptr : " must be a finite number!";
    if (!(value > 0.0) || !std::isfinite(value)) return " must be a number greater than 0!";
    if (value < FLT_MIN || value > FLT_MAX) return " is too small or too large for an image factor!";
    return nullptr;
}

void check_value(int line_number, const char* column, double value, bool factor) {
    const char* wrong = value_fault(value, factor);
    if (!wrong) return;
    throw vek::FileError(unit, __LINE__,
                         vek::lasting_text("Wrong calibration value in line " + std::to_string(line_number) + ": " +
                                           column + wrong));
}

void read_table(const std::string& file, const file_form& form, vek::vek_calibration& table) {
    // Read whole (regular files only: a pipe or a device could block the
    // reader), and parsed in place.
    std::string text;
    vek::text_encoding encoding;
    if (vek::read_text_file(file, text, encoding) != vek::read_result::ok)
        throw vek::FileError(unit, __LINE__, "Error opening file for reading!");
    // Behind a byte-order mark the signature (or the header's first column)
    // would not be recognised.
    if (!vek::readable_encoding(encoding))
        throw vek::FileError(unit, __LINE__, vek::lasting_text(vek::unreadable_encoding_text(file, encoding)));
    line_reader in(text);
    std::string_view line;
    if (form.signature && (!in.read(line) || !equal_no_case(std::string(line), list_signature)))
        throw vek::FileError(unit, __LINE__, "Wrong calibration file format, no signature!");

    std::string_view header;
    in.read(header);
    const std::vector<std::string> names = split(header, separator_set(form.header_separators));
    const header_columns h = parse_header(names, form);
    if (h.P < 0 || h.T < 0 || h.Isens < 0 || h.Lsens < 0)
        throw vek::FileError(unit, __LINE__, "Wrong calibration file format, check field definitions!");
    const bool single = h.Iref < 0 || h.Lref < 0;

    // Room for every point at once: a table of millions of rows would
    // otherwise be copied over as it grows. The rows are counted up to the
    // empty line that ends the table; lines of separators alone add no point.
    const separator_set row_separator(form.row_separators);
    size_t points = 0;
    for (line_reader count = in.rest(); count.read(line) && !line.empty();)
        points += row_separator.skip(line, 0) < line.size();
    std::vector<vek::vek_cal_entry> entries;
    entries.reserve(points);
    vek::advise_large_buffer(entries.data(), entries.capacity() * sizeof(vek::vek_cal_entry));

    // Columns that a short row does not reach keep the previous row's text.
    std::vector<std::string> row(names.size());
    int line_number = form.signature ? 2 : 1;
    while (in.read(line) && !line.empty()) {
        ++line_number;
        if (split_into(line, row_separator, row) == 0) continue;
        const double P = field_number(row[h.P], line_number, h.P, "P");
        const double T = field_number(row[h.T], line_number, h.T, "T");
        const double Lsens = field_number(row[h.Lsens], line_number, h.Lsens, "Lsens");
        check_value(line_number, "P", P, false);
        check_value(line_number, "T", T, false);
        check_value(line_number, "Lsens", Lsens, true);
        // Filled in place: the point's constructor would copy each name
        // twice.
        vek::vek_cal_entry& e = entries.emplace_back();
        e.P = P;
        e.T = T;
        assign_text(e.Isens, row[h.Isens]);
        e.Lsens = Lsens;
        if (single) {
            e.Lref = 0.0;
        } else {
            const double Lref = field_number(row[h.Lref], line_number, h.Lref, "Lref");
            check_value(line_number, "Lref", Lref, true);
            assign_text(e.Iref, row[h.Iref]);
            e.Lref = Lref;
        }
    }

    table.p_unit = h.p_unit;
    table.t_unit = h.t_unit;
    table.single = single;
    table.entries.swap(entries);
}

// A name the reader would split, or (for an image) lose as an empty field.
bool breaks_row(const std::string& name, const file_form& form, bool may_be_empty) {
    if (name.empty()) return !may_be_empty;
    return name.find_first_of(form.row_separators) != std::string::npos ||
           name.find_first_of("\r\n") != std::string::npos;
}

bool breaks_header(const std::string& name, const file_form& form) {
    return name.find_first_of(form.header_separators) != std::string::npos ||
           name.find_first_of("\r\n") != std::string::npos;
}

// Every digit a value needs to read back as itself.
std::string number(double x) { return to_text(x); }

void write_table(const std::string& file, const file_form& form, const vek::vek_calibration& table) {
    if (breaks_header(table.p_unit, form) || breaks_header(table.t_unit, form))
        throw vek::FileError(unit, __LINE__, "Unit name cannot be saved: it holds a separator!");
    for (const vek::vek_cal_entry& e : table.entries)
        if (breaks_row(e.Isens, form, false) || (!table.single && breaks_row(e.Iref, form, false)))
            throw vek::FileError(unit, __LINE__, "Image name cannot be saved: it is empty or holds a separator!");

    // A value the reader refuses is not written: the file could not be
    // opened again.
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const vek::vek_cal_entry& e = table.entries[i];
        auto check = [&](const char* column, double value, bool factor) {
            if (const char* wrong = value_fault(value, factor))
                throw vek::FileError(unit, __LINE__,
                                     vek::lasting_text("Calibration point " + std::to_string(i + 1) +
                                                       " cannot be saved: " + column + " = " + to_text(value) + wrong));
        };
        check("P", e.P, false);
        check("T", e.T, false);
        check("Lsens", e.Lsens, true);
        if (!table.single) check("Lref", e.Lref, true);
    }

    const std::string sep(1, form.field_separator);
    std::string text;
    if (form.signature) text += std::string(list_signature) + "\n";
    if (form.unit_in_brackets)
        text += "P[" + table.p_unit + "]" + sep + "T[" + table.t_unit + "]";
    else
        text += "P," + table.p_unit + sep + "T," + table.t_unit;
    text += sep + "Isens" + sep + "Lsens";
    if (!table.single) text += sep + "Iref" + sep + "Lref";
    text += "\n";
    for (const vek::vek_cal_entry& e : table.entries) {
        text += number(e.P) + sep + number(e.T) + sep + e.Isens + sep + number(e.Lsens);
        if (!table.single) text += sep + e.Iref + sep + number(e.Lref);
        text += "\n";
    }

    switch (write_file_atomically(file, text)) {
    case write_result::ok: break;
    case write_result::open_failed: throw vek::FileError(unit, __LINE__, "Error opening file for writing!");
    case write_result::write_failed: throw vek::FileError(unit, __LINE__, "Error writing file!");
    }
}

struct temperature_scale {
    const char* name;
    long double factor;  // kelvin per degree
    long double offset;  // kelvin at zero
};

// Factor and offset of a temperature unit; kelvin (after the report) for an
// unknown one.
temperature_scale temperature_scale_of(const std::string& name, const char* complaint) {
    static const double five_ninths = 0.5555555555555556;
    static const temperature_scale scales[] = {
        {"k", 1.0L, 0.0L},
        {"c", 1.0L, 273.16},
        {"f", five_ninths, 255.382222},
        {"r", five_ninths, 0.0L},
    };
    const std::string lower = to_lower(name);
    for (const auto& s : scales)
        if (lower == s.name) return s;
    std::cerr << name << complaint << std::endl;
    return scales[0];
}

// Pa per unit; 1 (after the report) for an unknown one.
double pascals_per(const std::string& name, const char* complaint) {
    static const struct {
        const char* name;
        double factor;
    } units[] = {
        {"bar", 100000.0}, {"atm", 100000.0},  {"kg/sm2", 98066.5}, {"kg/m2", 9.80665}, {"mm_h2o", 9.80665},
        {"mm_hg", 133.322}, {"torr", 133.322}, {"psi", 6894.76},    {"psia", 6894.76},  {"pa", 1.0},
        // Calibration lists are often kept in kilopascals; read as pascals
        // they would be a thousand times too small.
        {"kpa", 1000.0},
    };
    const std::string lower = to_lower(name);
    for (const auto& u : units)
        if (lower == u.name) return u.factor;
    std::cerr << name << complaint << std::endl;
    return 1.0;
}

}  // namespace

double convert_temperature(double x, const std::string unit_name, const std::string new_unit) {
    const temperature_scale from = temperature_scale_of(unit_name, ": Incorrect temperature unit");
    const temperature_scale to = temperature_scale_of(new_unit, ": Incorrect new temperature unit");
    long double kelvin = from.factor * x + from.offset;
    return static_cast<double>((kelvin - to.offset) / to.factor);
}

double convert_pressure(double x, const std::string unit_name, const std::string new_unit) {
    const double from = pascals_per(unit_name, ": Incorrect pressure unit");
    const double to = pascals_per(new_unit, ": Incorrect new pressure unit");
    return (from / to) * x;
}

namespace vek {

vek_cal_entry::vek_cal_entry() : P(0.0), T(0.0), Lref(1.0), Lsens(1.0) {}

vek_cal_entry::vek_cal_entry(double pressure, double temperature, const std::string sens_image, double sens_factor,
                             const std::string ref_image, double ref_factor)
    : Iref(ref_image), Isens(sens_image), P(pressure), T(temperature), Lref(ref_factor), Lsens(sens_factor) {}

vek_calibration::vek_calibration() : p_unit("Pa"), t_unit("K"), single(true) {}
vek_calibration::vek_calibration(const vek_calibration& other) = default;
vek_calibration& vek_calibration::operator=(const vek_calibration& other) = default;
vek_calibration::~vek_calibration() = default;

void vek_calibration::clear() { entries.clear(); }

void vek_calibration::adjust_units(const std::string new_p_unit, const std::string new_t_unit) {
    for (vek_cal_entry& e : entries) {
        e.T = convert_temperature(e.T, t_unit, new_t_unit);
        e.P = convert_pressure(e.P, p_unit, new_p_unit);
    }
    t_unit = new_t_unit;
    p_unit = new_p_unit;
}

void vek_calibration::load_file(const std::string file) { read_table(file, list_form, *this); }
void vek_calibration::load_csv_file(const std::string file) { read_table(file, csv_form, *this); }
void vek_calibration::save_file(const std::string file) const { write_table(file, list_form, *this); }
void vek_calibration::save_csv_file(const std::string file) const { write_table(file, csv_form, *this); }

}  // namespace vek
