// Mesh and field files as plain text, in two formats of the same syntax:
// "lmf" (geometry and field values) and "lmm" (geometry only).
//
//   LUMETER-FIELD 1
//   COLUMN Cp                      one line per value column: the rest of the
//   COLUMN Mach number             line is the name
//   ZONE GRID 3 2 wing upper       a structured zone: ni nj, then its name
//   x y z Cp Mach                  ni * nj node lines, i running fastest
//   ...
//   ZONE ELEMENTS 4 2 3 fin        an element zone: nodes elements corners
//   x y z Cp Mach                  (3 or 4), then its name; 4 node lines,
//   ...
//   1 2 3                          then 2 element lines of 1-based node
//   3 2 4                          numbers of the zone
//   END
//
// Blank lines and lines starting with "#" are skipped anywhere; words are
// separated by spaces or tabs; lines end in "\n" or "\r\n". Numbers are
// written with 17 significant digits and read in the C locale, so a field
// read back holds the same doubles; a value that is not a number is written
// "nan", infinities "inf" and "-inf". In an "lmm" file the value columns are
// not written (a reader still takes them when present).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "lumeter_3dio.h"
#include "text_encoding.h"

namespace {

const char* const signature = "LUMETER-FIELD 1";

const lumeter_3dio_format formats[] = {
    {1, 1, 1, 1, 1, "lmf", "Lumeter field text"},
    {1, 1, 0, 1, 1, "lmm", "Lumeter mesh text"},
};

struct reader {
    std::ifstream in;
    const lumeter_3dio_host* host;
    long line_number = 0;
    std::string line;

    void report(const std::string& text) const {
        const std::string full = "line " + std::to_string(line_number) + ": " + text;
        host->report(host->context, LUMETER_3DIO_LOG_WARNING, full.c_str());
    }

    // The next line that is not blank or a comment; false at the end.
    bool next() {
        while (std::getline(in, line)) {
            ++line_number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            return true;
        }
        return false;
    }
};

// The words of a keyword line: keyword, then `count` words, then the rest
// of the line (after one separator) as the name.
bool split_head(const std::string& line, size_t count, std::vector<std::string>& words, std::string& rest) {
    words.clear();
    size_t pos = 0;
    for (size_t i = 0; i <= count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) return i == count + 1;
        const size_t end = line.find_first_of(" \t", pos);
        words.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
        if (pos == std::string::npos) break;
    }
    if (words.size() != count + 1) return false;
    rest.clear();
    if (pos != std::string::npos && pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start != std::string::npos) {
            const size_t last = line.find_last_not_of(" \t");
            rest = line.substr(start, last - start + 1);
        }
    }
    return true;
}

bool to_int(const std::string& word, long long& out) {
    std::istringstream s(word);
    s.imbue(std::locale::classic());
    s >> out;
    return s && (s >> std::ws).eof();
}

// A result computed from images can hold values that are not numbers or are
// infinite; the stream reads neither, so they have words of their own.
bool to_double(const std::string& word, double& out) {
    if (word == "nan" || word == "-nan") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (word == "inf" || word == "-inf") {
        out = word[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    // Every value of a mesh passes here: no stream per word. from_chars
    // ignores the locale, as the files do; a leading plus is taken as the
    // stream took it, and the special words above are the only non-finite
    // values a file may hold.
    const char* first = word.data();
    const char* const last = first + word.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last && std::isfinite(out);
}

void put_double(std::ostream& out, double value) {
    if (std::isnan(value))
        out << "nan";
    else if (std::isinf(value))
        out << (value < 0 ? "-inf" : "inf");
    else
        out << value;
}

// Exactly n numbers on the line.
bool numbers(const std::string& line, size_t n, long long* out) {
    std::istringstream s(line);
    s.imbue(std::locale::classic());
    for (size_t i = 0; i < n; ++i)
        if (!(s >> out[i])) return false;
    return (s >> std::ws).eof();
}

bool numbers(const std::string& line, size_t n, double* out) {
    std::istringstream s(line);
    s.imbue(std::locale::classic());
    std::string word;
    for (size_t i = 0; i < n; ++i)
        if (!(s >> word) || !to_double(word, out[i])) return false;
    return !(s >> word);
}

int32_t read_file(const char* path, const char*, const lumeter_3dio_host* host) {
    reader r;
    r.host = host;
    r.in.open(path, std::ios::binary);
    if (!r.in) {
        host->report(host->context, LUMETER_3DIO_LOG_WARNING, "cannot open the file");
        return 0;
    }
    // A UTF-8 mark before the signature is skipped; a text in UTF-16 or
    // UTF-32 is named rather than called no field file.
    const vek::text_encoding encoding = vek::skip_byte_order_mark(r.in);
    if (!vek::readable_encoding(encoding)) {
        const std::string why = vek::unreadable_encoding_text(path, encoding);
        host->report(host->context, LUMETER_3DIO_LOG_WARNING, why.c_str());
        return 0;
    }
    if (!r.next() || r.line.compare(0, std::strlen(signature), signature) != 0 ||
        r.line.find_first_not_of(" \t", std::strlen(signature)) != std::string::npos) {
        r.report("not a Lumeter field file");
        return 0;
    }
    std::vector<std::string> names;
    bool more = r.next();
    std::vector<std::string> words;
    std::string rest;
    while (more && split_head(r.line, 0, words, rest) && words[0] == "COLUMN") {
        if (rest.empty()) {
            r.report("a column without a name");
            return 0;
        }
        if (names.size() >= LUMETER_3DIO_MAX_COLUMNS) {
            r.report("too many columns");
            return 0;
        }
        names.push_back(rest);
        more = r.next();
    }
    std::vector<const char*> name_ptrs;
    for (const std::string& n : names) name_ptrs.push_back(n.c_str());
    if (!host->columns(host->context, int32_t(names.size()), name_ptrs.data())) return 0;

    const size_t width = 3 + names.size();
    std::vector<double> rows;
    std::vector<int32_t> corners_buffer;
    constexpr long long chunk = 4096;
    while (more) {
        if (split_head(r.line, 0, words, rest) && words[0] == "END") return 1;
        long long ni = 0, nj = 0, node_count = 0, element_count = 0, corners = 0;
        std::string name;
        if (split_head(r.line, 3, words, name) && words[0] == "ZONE" && words[1] == "GRID" && to_int(words[2], ni) &&
            to_int(words[3], nj)) {
            if (ni <= 0 || nj <= 0 || ni > LUMETER_3DIO_MAX_NODES || nj > LUMETER_3DIO_MAX_NODES ||
                ni * nj > LUMETER_3DIO_MAX_NODES) {
                r.report("grid dimensions out of range");
                return 0;
            }
            node_count = ni * nj;
        } else if (split_head(r.line, 4, words, name) && words[0] == "ZONE" && words[1] == "ELEMENTS" &&
                   to_int(words[2], node_count) && to_int(words[3], element_count) && to_int(words[4], corners)) {
            if (node_count < 0 || node_count > LUMETER_3DIO_MAX_NODES || element_count < 0 ||
                element_count > LUMETER_3DIO_MAX_ELEMENTS || (corners != 3 && corners != 4)) {
                r.report("zone sizes out of range");
                return 0;
            }
        } else {
            r.report("a zone or END expected");
            return 0;
        }
        if (!host->zone(host->context, name.c_str(), int32_t(node_count), int32_t(ni), int32_t(nj),
                        int32_t(element_count), int32_t(corners)))
            return 0;
        for (long long done = 0; done < node_count;) {
            const long long n = std::min(chunk, node_count - done);
            rows.resize(size_t(n) * width);
            for (long long k = 0; k < n; ++k) {
                if (!r.next()) {
                    r.report("the file ends inside a zone's nodes");
                    return 0;
                }
                if (!numbers(r.line, width, rows.data() + size_t(k) * width)) {
                    r.report("a node line needs " + std::to_string(width) + " numbers");
                    return 0;
                }
            }
            if (!host->nodes(host->context, rows.data(), int32_t(n))) return 0;
            done += n;
        }
        for (long long done = 0; done < element_count;) {
            const long long n = std::min(chunk, element_count - done);
            corners_buffer.resize(size_t(n * corners));
            for (long long k = 0; k < n; ++k) {
                long long c[4] = {0, 0, 0, 0};
                if (!r.next()) {
                    r.report("the file ends inside a zone's elements");
                    return 0;
                }
                if (!numbers(r.line, size_t(corners), c)) {
                    r.report("an element line needs " + std::to_string(corners) + " node numbers");
                    return 0;
                }
                for (long long i = 0; i < corners; ++i) {
                    if (c[i] < 1 || c[i] > node_count) {
                        r.report("node number " + std::to_string(c[i]) + " out of the zone");
                        return 0;
                    }
                    corners_buffer[size_t(k * corners + i)] = int32_t(c[i] - 1);
                }
            }
            if (!host->elements(host->context, corners_buffer.data(), int32_t(n))) return 0;
            done += n;
        }
        more = r.next();
    }
    r.report("END missing");
    return 0;
}

// Names go on one line; line breaks in a name would break the file.
std::string one_line(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

int32_t write_file(const char* path, const char* extension, int32_t column_count, const char* const* column_names,
                   int32_t zone_count, const lumeter_3dio_zone* zones, const lumeter_3dio_host* host) {
    const bool with_values = std::strcmp(extension, "lmm") != 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.imbue(std::locale::classic());
    out.precision(std::numeric_limits<double>::max_digits10);
    if (!out) {
        host->report(host->context, LUMETER_3DIO_LOG_WARNING, "cannot create the file");
        return 0;
    }
    out << signature << '\n';
    const int32_t columns = with_values ? column_count : 0;
    for (int32_t c = 0; c < columns; ++c) {
        const std::string name = one_line(column_names[c]);
        out << "COLUMN " << (name.empty() ? "column" + std::to_string(c + 1) : name) << '\n';
    }
    for (int32_t zi = 0; zi < zone_count; ++zi) {
        const lumeter_3dio_zone& z = zones[zi];
        const std::string name = one_line(z.name);
        if (z.ni > 0)
            out << "ZONE GRID " << z.ni << ' ' << z.nj;
        else
            out << "ZONE ELEMENTS " << z.node_count << ' ' << z.element_count << ' '
                << (z.element_count > 0 ? z.corners : 3);
        if (!name.empty()) out << ' ' << name;
        out << '\n';
        const size_t width = 3 + size_t(column_count);
        for (int32_t k = 0; k < z.node_count; ++k) {
            const double* row = z.rows + size_t(k) * width;
            for (size_t i = 0; i < 3 + size_t(columns); ++i) {
                if (i) out << ' ';
                put_double(out, row[i]);
            }
            out << '\n';
        }
        for (int32_t e = 0; e < z.element_count; ++e) {
            for (int32_t c = 0; c < z.corners; ++c)
                out << (c ? " " : "") << (int64_t(z.connectivity[size_t(e) * size_t(z.corners) + size_t(c)]) + 1);
            out << '\n';
        }
    }
    out << "END\n";
    out.flush();
    if (!out) {
        host->report(host->context, LUMETER_3DIO_LOG_WARNING, "cannot write the file");
        return 0;
    }
    return 1;
}

const lumeter_3dio_module module_table = {
    LUMETER_3DIO_ABI_VERSION, "text_3dio", int32_t(sizeof formats / sizeof formats[0]), formats, read_file, write_file,
};

}  // namespace

extern "C" LUMETER_3DIO_EXPORT int32_t lumeter_3dio_abi_version(void) { return LUMETER_3DIO_ABI_VERSION; }

extern "C" LUMETER_3DIO_EXPORT const lumeter_3dio_module* lumeter_3dio_describe(void) { return &module_table; }
