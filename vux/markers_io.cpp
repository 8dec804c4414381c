#include "markers_io.h"

#include <xercesc/dom/DOMCharacterData.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cmath>
#include <filesystem>

#include "ioDOM.h"
#include "large_buffer.h"
#include "vek_atomic_file.h"
#include "vek_convert.h"
#include "vek_errors.h"
#include "vek_path.h"
#include "vek_registry_date_edit.h"
#include "xml_escape.h"

namespace {

const char* const unit = markers_io_unit;

const char* const coordinate_ids[] = {"x", "y", "z", "f"};

double& coordinate(vek::marker& m, int k) { return k == 0 ? m.x : k == 1 ? m.y : k == 2 ? m.z : m.f; }
double coordinate(const vek::marker& m, int k) { return coordinate(const_cast<vek::marker&>(m), k); }

bool carries(const vek::markerSet& set, int k) {
    return k == 0 ? set.has_x : k == 1 ? set.has_y : k == 2 ? set.has_z : set.has_f;
}
bool& carries(vek::markerSet& set, int k) {
    return k == 0 ? set.has_x : k == 1 ? set.has_y : k == 2 ? set.has_z : set.has_f;
}

// One block: opening tag, every value after four blanks on one line, closing tag.
template <class Value>
void append_block(std::string& out, const std::string& open_tag, const vek::markerSet& set, Value value) {
    out += "    " + open_tag + "\n    ";
    for (const vek::marker& m : set.markers) out += "    " + value(m);
    out += "\n    </Function>\n";
}

std::string mrk_text(const vek::markerSet& set) {
    std::string out = "<?xml version=\"1.0\"?>\n";
    out += "<!--" + get_date_time_text() + "-->\n";
    out += "<ObjectMarkers>\n";
    out += "    <NodesNumber>" + std::to_string(set.count()) + "</NodesNumber>\n";
    if (!set.length_unit.empty()) out += "    <LengthUnit>" + xml_escape(set.length_unit) + "</LengthUnit>\n";
    for (int k = 0; k < 4; ++k) {
        if (!carries(set, k)) continue;
        std::string open_tag = std::string("<Function id=\"") + coordinate_ids[k] + "\"";
        if (k == 3) open_tag += " name=\"" + xml_escape(set.f_name) + "\"";
        open_tag += ">";
        append_block(out, open_tag, set, [k](const vek::marker& m) { return to_text(coordinate(m, k)); });
    }
    append_block(out, "<Function id=\"active\">", set,
                 [](const vek::marker& m) { return std::string(m.active ? "1" : "0"); });
    append_block(out, "<Function id=\"id\">", set, [](const vek::marker& m) { return std::to_string(m.id); });
    out += "</ObjectMarkers>";
    return out;
}

// text as a message shows it: characters an XML document holds as they are,
// every other byte (control characters, bytes that are not UTF-8) as \xHH.
std::string shown_text(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        std::size_t n = vek::utf8_sequence(text, i, cp);
        if (n > 0 && cp >= 0x20 && cp != '\\' && vek::is_xml_char(cp)) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (n == 0) n = 1;
        for (std::size_t k = i; k < i + n; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            out += byte == '\\' ? std::string("\\\\") : std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
        }
        i += n;
    }
    return out;
}

// Why text cannot go into the XML form, as "the <what> "..." has characters
// a marker file cannot hold"; empty when it can.
std::string unholdable(const char* what, const std::string& text) {
    if (vek::xml_can_hold(text)) return std::string();
    return std::string("the ") + what + " \"" + shown_text(text) + "\" has characters a marker file cannot hold";
}

// The words of a block's text (that of its text and CDATA children in order,
// split at white space as get_child_values splits it), read where the parser
// keeps the text. A block may hold millions of values: copying the text twice
// and each word into a string of its own took seconds a file.
class block_words {
public:
    // No block, or one without text, has no words.
    explicit block_words(const xercesc::DOMElement* block) {
        if (!block) return;
        const XMLCh* first = nullptr;
        std::size_t first_length = 0;
        int pieces = 0;
        for (const xercesc::DOMNode* node = block->getFirstChild(); node; node = node->getNextSibling()) {
            const short type = node->getNodeType();
            if (type != xercesc::DOMNode::TEXT_NODE && type != xercesc::DOMNode::CDATA_SECTION_NODE) continue;
            const auto* text = static_cast<const xercesc::DOMCharacterData*>(node);
            const XMLCh* value = text->getData();
            if (!value) continue;
            const std::size_t length = text->getLength();
            if (++pieces == 1) {
                first = value;
                first_length = length;
                continue;
            }
            // Text split by a comment or a CDATA section is rare: it is joined.
            if (pieces == 2) joined_.assign(first, first_length);
            joined_.append(value, length);
        }
        if (pieces > 1) {
            first = joined_.data();
            first_length = joined_.size();
        }
        begin_ = first;
        end_ = first + first_length;
    }
    block_words(const block_words&) = delete;
    block_words& operator=(const block_words&) = delete;

    // Whether there are exactly n words; counting stops past n, so that a
    // block of another length is passed over without reading it whole.
    bool has(std::size_t n) const {
        std::size_t count = 0;
        bool in_word = false;
        for (const XMLCh* p = begin_; p < end_; ++p) {
            const bool word_char = !blank(*p);
            if (word_char && !in_word && ++count > n) return false;
            in_word = word_char;
        }
        return count == n;
    }

    // take(word) for every word in order, the word as UTF-8 in a string that
    // the next word reuses.
    template <class Take>
    void each(Take take) const {
        std::string word;
        for (const XMLCh* p = begin_; p < end_;) {
            while (p < end_ && blank(*p)) ++p;
            const XMLCh* start = p;
            XMLCh bits = 0;
            while (p < end_ && !blank(*p)) bits |= *p++;
            if (p == start) break;
            if (bits < 0x80) {
                word.resize(static_cast<std::size_t>(p - start));
                for (std::size_t i = 0; i < word.size(); ++i) word[i] = static_cast<char>(start[i]);
            } else {
                const std::basic_string<XMLCh> wide(start, p);
                xml_text text(wide.c_str());
                word = text.local();
            }
            take(static_cast<const std::string&>(word));
        }
    }

private:
    // White space as a stream in the classic locale splits at it.
    static bool blank(XMLCh c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    std::basic_string<XMLCh> joined_;
    const XMLCh* begin_ = nullptr;
    const XMLCh* end_ = nullptr;
};

}  // namespace

std::string marker_file_name(const std::string& file) { return get_full_name(file, std::string()); }

std::string unwritable_markers_text(const vek::markerSet& set, bool text_form) {
    // Texts go into the XML form as they are or not at all: one that an XML
    // document cannot hold would read back changed.
    if (!text_form) {
        std::string why = unholdable("length unit", set.length_unit);
        if (why.empty() && set.has_f) why = unholdable("f name", set.f_name);
        if (!why.empty()) return "The markers were not saved: " + why + ".";
    }
    for (const vek::marker& m : set.markers)
        for (int k = 0; k < 4; ++k) {
            if (text_form ? k > 1 : !carries(set, k)) continue;
            const double value = coordinate(m, k);
            if (std::isfinite(value)) continue;
            return "The markers were not saved: marker " + std::to_string(m.id) + " has " + coordinate_ids[k] + " = " +
                   to_text(value) + ", which the file cannot hold.";
        }
    return std::string();
}

void write_marker_text(const std::string& file, const std::string& text, const char* create_unit, int create_line) {
    switch (write_file_atomically(file, text)) {
        case write_result::ok:
            break;
        case write_result::open_failed:
            throw vek::FileError(create_unit, create_line, "File error!");
        case write_result::write_failed:
            throw vek::FileError(markers_io_unit, __LINE__, "File error!");
    }
}

void write_mrk_markers(const std::string& file, const vek::markerSet& set) {
    if (file.empty()) return;
    std::string name = marker_file_name(file);
    // An empty set creates no file; a file that is there gets the empty set,
    // so that markers the user removed do not come back on the next read.
    std::error_code ec;
    if (set.count() == 0 && !std::filesystem::exists(name, ec)) return;
    const std::string refused = unwritable_markers_text(set, false);
    if (!refused.empty()) throw vek::FileError(unit, __LINE__, vek::lasting_text(refused));
    write_marker_text(name, mrk_text(set), unit, markers_io_create_failed_line);
}

int get_child_int(const xercesc::DOMElement* element, const std::string& tag, const std::string& id,
                  int default_value) {
    return from_text<int>(get_child_string(element, tag, id, std::string()), default_value);
}

void read_mrk_markers(const std::string& file, vek::markerSet& set) {
    if (file.empty()) return;
    std::string name = marker_file_name(file);
    set.set_name(name);
    if (!file_exists(name)) return;

    xmlReader reader;
    xercesc::DOMElement* root = nullptr;
    reader.open(name, "ObjectMarkers", root);

    // Every marker takes at least one digit and a blank in each of the
    // active and id blocks, so a count beyond the file's size is not a
    // count of markers: refuse it rather than make that many.
    int n = get_child_int(root, "NodesNumber", "");
    std::error_code ec;
    auto size = std::filesystem::file_size(name, ec);
    if (n < 0 || ec || static_cast<std::uintmax_t>(n) > size) throw vek::FileError(unit, __LINE__, "File error!");

    // The markers of the set are not copied: the file gives every one of
    // them; of the rest only the f name may stay (a block without a name).
    vek::markerSet read;
    read.f_name = set.f_name;
    read.markers.reserve(static_cast<std::size_t>(n));
    vek::advise_large_buffer(read.markers.data(), read.markers.capacity() * sizeof(vek::marker));
    read.resize(n);
    read.length_unit = get_child_string(root, "LengthUnit", "", std::string());
    // What the writer would refuse is refused here too (an XML 1.1 file may
    // carry control characters as references): a set read is a set that can
    // be saved again as it is.
    auto refuse_unholdable = [](const char* what, const std::string& text) {
        const std::string why = unholdable(what, text);
        if (!why.empty())
            throw vek::FileError(unit, __LINE__, vek::lasting_text("The markers were not read: " + why + "."));
    };
    refuse_unholdable("length unit", read.length_unit);

    auto block = [&](const char* id) {
        xercesc::DOMElement* element = nullptr;
        find_child(root, "Function", id, element);
        return element;
    };
    const auto count = static_cast<std::size_t>(n);
    for (int k = 0; k < 4; ++k) {
        const block_words words(block(coordinate_ids[k]));
        carries(read, k) = words.has(count);
        if (!carries(read, k)) continue;
        int i = 0;
        words.each([&](const std::string& word) {
            double& value = coordinate(read.at(i), k);
            value = from_text<double>(word, 0.0);
            // Read as 0, a number too large for a double would move the
            // marker. (Only a text read as 0 can be one.)
            if (value == 0 && number_too_large<double>(word))
                throw vek::FileError(unit, __LINE__,
                                     vek::lasting_text(std::string("The markers were not read: marker ") +
                                                       std::to_string(i + 1) + " has " + coordinate_ids[k] + " = " +
                                                       shown_text(word) + ", a number too large to read."));
            ++i;
        });
    }
    if (read.has_f) {
        // The f block carries the function's name; keep it with the values.
        xercesc::DOMElement* f = block("f");
        static const XMLCh name_attribute[] = {'n', 'a', 'm', 'e', 0};
        if (f && f->hasAttribute(name_attribute)) {
            read.f_name = xml_text(f->getAttribute(name_attribute)).local();
            refuse_unholdable("f name", read.f_name);
        }
    }
    // Every marker is active (and numbered in order, as resize left it)
    // unless a block of the right length says otherwise.
    for (int i = 0; i < n; ++i) read.at(i).active = true;
    const block_words active(block("active"));
    if (active.has(count)) {
        int i = 0;
        active.each([&](const std::string& word) {
            // The written form is read here; any other goes as from_text reads it.
            read.at(i).active = word == "1" || (word != "0" && from_text<bool>(word, true));
            ++i;
        });
    }
    const block_words ids(block("id"));
    if (ids.has(count)) {
        int i = 0;
        ids.each([&](const std::string& word) {
            read.at(i).id = from_text<int>(word, i + 1);
            ++i;
        });
    }

    // As assign, without copying the markers once more.
    set.markers = std::move(read.markers);
    set.f_name = std::move(read.f_name);
    set.length_unit = std::move(read.length_unit);
    set.has_x = read.has_x;
    set.has_y = read.has_y;
    set.has_z = read.has_z;
    set.has_f = read.has_f;
}
