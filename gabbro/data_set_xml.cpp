/*
 * Converts a simpleNamedDataSet to and from an XML text whose root is data_set, version 1, holding
 * int, double, string and empty elements for values and nested node elements for sets, each named
 * by key or, for names XML text cannot hold, by hex in key_hex. Writing builds the whole text in
 * memory and fails with FileError on a value of another type or on nesting past
 * data_set_xml_max_depth; save_xml then replaces the file through file_replacement. Reading parses
 * with Xerces with document types refused, walks the DOM and turns every unexpected element,
 * attribute, text, duplicate or bad number into FileError. Loading parses into a fresh set and
 * copies it into the target only on success.
 */
#include "data_set_xml.h"

#include <charconv>
#include <system_error>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include "atomic_file.h"
#include "log_access.h"
#include "vekDataTypes.h"
#include "vek_errors.h"
#include "whole_file.h"
#include "xerces_init.h"
#include "xml_escape.h"

namespace vek {
namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

const char* const unit = "data_set_xml";

// Our files hold no entity beyond the five predefined ones; the limit guards
// the parser should a document type ever get through.
constexpr XMLSize_t entity_expansion_limit = 100;

// Every refusal of malformed input ends here, as a FileError carrying the line number where it was
// found.
[[noreturn]] void malformed(int line) { throw FileError(unit, line, "File error!"); }

// ------------------------------------------------------------------ text

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only the four XML blank characters are stripped: "  12 \n" gives "12".
std::string trimmed(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && is_xml_space(s[begin])) ++begin;
    while (end > begin && is_xml_space(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Each byte becomes two lowercase digits, high half first: "/" (byte 0x2f) gives "2f".
std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        auto u = static_cast<unsigned char>(b);
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks around the digits are allowed and either letter case is read; an odd count or a non-hex
// character is refused.
std::string from_hex(const std::string& text) {
    std::string hex = trimmed(text);
    if (hex.size() % 2 != 0) malformed(__LINE__);
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) malformed(__LINE__);
        // Example: "2F" gives hi 2 and lo 15, so one byte of value 47.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Text goes into an element or a double-quoted attribute.
void append_escaped(std::string& out, const std::string& s, bool attribute) {
    append_xml_escaped(out, s, attribute ? xml_attribute_references : xml_text_references);
}

// ---------------------------------------------------------------- numbers

std::string format_int(int value) {
    char buf[16];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// 17 significant digits bring every double back exactly; "inf", "-inf",
// "nan" for the rest. Independent of the locale.
std::string format_double(double value) {
    // 40 characters leave room for 17 digits with a sign, a point and an exponent.
    char buf[40];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return std::string(buf, result.ptr);
}

// The whole text, blanks around it aside, as one number of type T.
template <class T>
T parse_number(const std::string& text) {
    std::string s = trimmed(text);
    T value{};
    auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars takes no blanks or leading "+", and the whole trimmed text must be used: " 12 "
    // gives 12, while "12x", "" and an int beyond its range are refused.
    if (s.empty() || result.ec != std::errc() || result.ptr != s.data() + s.size()) malformed(__LINE__);
    return value;
}

// ----------------------------------------------------------------- writing

void append_key(std::string& out, const std::string& name) {
    // A name XML text cannot hold as it is goes out as hex under key_hex, which key_of reads back.
    if (xml_can_hold(name)) {
        out += " key=\"";
        append_escaped(out, name, true);
    } else {
        out += " key_hex=\"" + to_hex(name);
    }
    out += '"';
}

void append_value(std::string& out, const std::string& name, const valueNode& value) {
    if (value.is_empty()) {
        out += "<empty";
        append_key(out, name);
        out += "/>\n";
        return;
    }
    const char* tag;
    std::string text;
    bool hex = false;
    // An empty node was handled above, so holds_type matches only the held type and the first
    // match picks the tag.
    if (value.holds_type(VekTypeTraits<int>::vek_type)) {
        tag = "int";
        text = format_int(get_value<int>(value));
    } else if (value.holds_type(VekTypeTraits<double>::vek_type)) {
        tag = "double";
        text = format_double(get_value<double>(value));
    } else if (value.holds_type(VekTypeTraits<std::string>::vek_type)) {
        tag = "string";
        const std::string& s = get_value<std::string>(value);
        // A string XML cannot hold goes out as hex digits marked encoding="hex"; anything else is
        // escaped as element text.
        hex = !xml_can_hold(s);
        if (hex)
            text = to_hex(s);
        else
            append_escaped(text, s, false);
    } else {
        throw FileError(unit, __LINE__, "File error!");  // a type this format does not know
    }
    out += '<';
    out += tag;
    append_key(out, name);
    if (hex) out += " encoding=\"hex\"";
    out += '>';
    out += text;
    out += "</";
    out += tag;
    out += ">\n";
}

// depth: how many node elements enclose the set's entries.
void append_set(std::string& out, const simpleNamedDataSet& set, int depth) {
    // Entries directly inside data_set are indented by two spaces, and each nesting level adds two
    // more.
    std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
    for (const auto& [name, value] : set.values()) {
        out += indent;
        append_value(out, name, *value);
    }
    for (const auto& [name, child] : set.nodes()) {
        // Deeper sets would not load again.
        if (depth >= data_set_xml_max_depth) throw FileError(unit, __LINE__, "File error!");
        out += indent + "<node";
        append_key(out, name);
        // A set with no keys and no nested sets is written as a self-closed node element, which
        // read_set reads back as an empty set.
        if (child->values().empty() && child->nodes().empty()) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        append_set(out, *child, depth + 1);
        out += indent + "</node>\n";
    }
}

// ----------------------------------------------------------------- reading

std::string utf8(const XMLCh* s) {
    // Null or empty Xerces text gives an empty string; anything else is transcoded to UTF-8 using
    // the transcoder's byte length.
    if (!s || !*s) return {};
    xercesc::TranscodeToStr text(s, "UTF-8");
    return std::string(reinterpret_cast<const char*>(text.str()), text.length());
}

bool is(const XMLCh* a, const char16_t* b) { return xercesc::XMLString::equals(a, b); }

// Refuses a document type outright, so no entity can be declared and no
// external subset is even named.
class guarded_parser : public xercesc::XercesDOMParser {
public:
    guarded_parser() { getScanner()->setDisallowDTD(true); }
};

// Keeps parse errors: the first goes to the log.
class parse_errors : public xercesc::ErrorHandler {
public:
    // Warnings are ignored; errors and fatal errors mark the parse failed, and only the first is
    // logged.
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { note(e); }
    void fatalError(const xercesc::SAXParseException& e) override { note(e); }
    void resetErrors() override {}
    bool failed() const { return failed_; }

private:
    void note(const xercesc::SAXParseException& e) {
        if (!failed_) {
            log_access log = get_log();
            log.set_level(log_info);
            log.put("XML data set, line ");
            log.put(static_cast<unsigned long>(e.getLineNumber()));
            log.put(", column ");
            log.put(static_cast<unsigned long>(e.getColumnNumber()));
            log.put(": ");
            log.put(utf8(e.getMessage()).c_str());
        }
        failed_ = true;
    }
    bool failed_ = false;
};

// Every attribute of the element is one of the names given.
void check_attributes(const DOMElement* element, std::initializer_list<const char16_t*> allowed) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const XMLCh* name = attributes->item(i)->getNodeName();
        bool known = false;
        for (const char16_t* a : allowed) known = known || is(name, a);
        if (!known) malformed(__LINE__);
    }
}

// The name in "key" or "key_hex"; a name the data set could not hold as one
// key (empty, or with a "/") is refused.
std::string key_of(const DOMElement* element) {
    // Exactly one of key and key_hex must be present: both or neither is refused.
    bool plain = element->hasAttribute(u"key");
    if (plain == element->hasAttribute(u"key_hex")) malformed(__LINE__);
    std::string name = plain ? utf8(element->getAttribute(u"key")) : from_hex(utf8(element->getAttribute(u"key_hex")));
    // A "/" would make value() split the name into a set path, so it is refused along with an
    // empty name.
    if (name.empty() || name.find('/') != std::string::npos) malformed(__LINE__);
    return name;
}

// The text of a value element, which holds nothing but text.
std::string text_of(const DOMElement* element) {
    std::string text;
    // Text and CDATA pieces are joined; a nested element or any other node kind makes the file
    // malformed.
    for (const DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        switch (child->getNodeType()) {
            case DOMNode::TEXT_NODE:
            case DOMNode::CDATA_SECTION_NODE:
                text += utf8(child->getNodeValue());
                break;
            case DOMNode::COMMENT_NODE:
            case DOMNode::PROCESSING_INSTRUCTION_NODE:
                break;
            default:
                malformed(__LINE__);
        }
    }
    return text;
}

// Declared ahead because node elements recurse through read_element.
void read_set(const DOMElement* parent, simpleNamedDataSet& set, int depth);

void read_element(const DOMElement* element, simpleNamedDataSet& set, int depth) {
    const XMLCh* tag = element->getTagName();
    if (is(tag, u"node")) {
        check_attributes(element, {u"key", u"key_hex"});
        std::string name = key_of(element);
        // A node name that is already a nested set is refused rather than merged, and node
        // elements deeper than data_set_xml_max_depth are refused, the same limit append_set
        // keeps.
        if (depth >= data_set_xml_max_depth || set.has_node(name)) malformed(__LINE__);
        // set.node creates the nested set, empty, before its children are read into it.
        read_set(element, set.node(name), depth + 1);
        return;
    }
    bool is_string = is(tag, u"string");
    if (is_string)
        check_attributes(element, {u"key", u"key_hex", u"encoding"});
    else
        check_attributes(element, {u"key", u"key_hex"});
    std::string name = key_of(element);
    // A repeated key in one set is refused; a key and a node of the same name may both exist,
    // since they live in separate maps.
    if (set.has_key(name)) malformed(__LINE__);
    std::string text = text_of(element);
    if (is(tag, u"int")) {
        set.value(name).assign(entryValue<int>(parse_number<int>(text)));
    } else if (is(tag, u"double")) {
        set.value(name).assign(entryValue<double>(parse_number<double>(text)));
    } else if (is_string) {
        // Without encoding the text is taken as it is; with it, only "hex" is accepted.
        if (element->hasAttribute(u"encoding")) {
            if (!is(element->getAttribute(u"encoding"), u"hex")) malformed(__LINE__);
            text = from_hex(text);
        }
        set.value(name).assign(entryValue<std::string>(text));
    } else if (is(tag, u"empty")) {
        if (!trimmed(text).empty()) malformed(__LINE__);
        // Creates the key with an empty node, which append_value writes back as an empty element.
        set.value(name);
    } else {
        malformed(__LINE__);
    }
}

void read_set(const DOMElement* parent, simpleNamedDataSet& set, int depth) {
    for (const DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling()) {
        switch (child->getNodeType()) {
            case DOMNode::ELEMENT_NODE:
                read_element(static_cast<const DOMElement*>(child), set, depth);
                break;
            case DOMNode::TEXT_NODE:
            case DOMNode::CDATA_SECTION_NODE:
                // Blanks between elements are layout; any other text among them is refused.
                if (!trimmed(utf8(child->getNodeValue())).empty()) malformed(__LINE__);
                break;
            case DOMNode::COMMENT_NODE:
            case DOMNode::PROCESSING_INSTRUCTION_NODE:
                break;
            default:
                malformed(__LINE__);
        }
    }
}

void parse(const std::string& text, simpleNamedDataSet& into) {
    ensure_xerces();
    try {
        xercesc::SecurityManager security;
        // The security manager caps entity expansion at entity_expansion_limit; the parser keeps a
        // pointer to it, so it must live in this scope until parsing ends.
        security.setEntityExpansionLimit(entity_expansion_limit);
        parse_errors errors;
        guarded_parser parser;
        parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setCreateEntityReferenceNodes(false);
        parser.setCreateCommentNodes(false);
        parser.setSecurityManager(&security);
        parser.setErrorHandler(&errors);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "data set");
        parser.parse(source);
        // Both the handler and the parser's own error count are checked, so an error the handler
        // never saw still fails the load.
        if (errors.failed() || parser.getErrorCount() != 0) malformed(__LINE__);
        const xercesc::DOMDocument* document = parser.getDocument();
        const DOMElement* root = document ? document->getDocumentElement() : nullptr;
        // The root must be data_set with only a version attribute, and that version must be
        // exactly "1".
        if (!root || !is(root->getTagName(), u"data_set")) malformed(__LINE__);
        check_attributes(root, {u"version"});
        if (!is(root->getAttribute(u"version"), u"1")) malformed(__LINE__);
        read_set(root, into, 0);
    } catch (const xercesc::XMLException&) {
        malformed(__LINE__);
    } catch (const xercesc::DOMException&) {
        malformed(__LINE__);
    } catch (const xercesc::SAXException&) {
        malformed(__LINE__);
    } catch (const xercesc::OutOfMemoryException&) {
        malformed(__LINE__);
    }
}

// Only simpleNamedDataSet is supported; any other implementation of the interface raises
// AlgoError.
simpleNamedDataSet& as_simple(dataSetInterface& node) {
    auto* set = dynamic_cast<simpleNamedDataSet*>(&node);
    if (!set) throw AlgoError(unit, __LINE__, "Algorithm error!");
    return *set;
}

const simpleNamedDataSet& as_simple(const dataSetInterface& node) {
    auto* set = dynamic_cast<const simpleNamedDataSet*>(&node);
    if (!set) throw AlgoError(unit, __LINE__, "Algorithm error!");
    return *set;
}

void check_name(const char* file) {
    // A null or empty name is refused before any file is opened.
    if (!file || !*file) throw FileError(unit, __LINE__, "File Name is empty!");
}

std::string read_document(const std::string& file) {
    std::string bytes;
    // Each read outcome maps to its own FileError message; only ok returns the bytes.
    switch (read_whole_file(file, bytes)) {
        case read_result::ok:
            break;
        case read_result::cannot_open:
            throw FileError(unit, __LINE__, "Can't open file for reading!");
        case read_result::read_failed:
            throw FileError(unit, __LINE__, "File error!");
    }
    return bytes;
}

}  // namespace

void data_set_from_xml(const std::string& text, simpleNamedDataSet& into) {
    // Parsed apart, so a bad file leaves the caller's set as it was.
    simpleNamedDataSet fresh;
    parse(text, fresh);
    // copy_from replaces what into held, so keys absent from the text are removed from it.
    into.copy_from(fresh);
}

std::string data_set_to_xml(const simpleNamedDataSet& node) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data_set version=\"1\">\n";
    append_set(out, node, 0);
    out += "</data_set>\n";
    return out;
}

void load_xml(dataSetInterface& node, const std::string& file) { load_xml(node, file.c_str()); }

void load_xml(dataSetInterface& node, const char* file) {
    simpleNamedDataSet& set = as_simple(node);
    check_name(file);
    data_set_from_xml(read_document(file), set);
}

void save_xml(const dataSetInterface& node, const std::string& file) { save_xml(node, file.c_str()); }

void save_xml(const dataSetInterface& node, const char* file) {
    const simpleNamedDataSet& set = as_simple(node);
    check_name(file);
    std::string text = data_set_to_xml(set);
    // The text is complete before the file is touched, and the file is
    // replaced only when all of it was written.
    file_replacement out(file);
    // Each failure throws; out's destructor then removes the temporary file, so the old file stays
    // as it was.
    if (!out.created()) throw FileError(unit, __LINE__, "Can't open file for writing!");
    if (!out.write(text)) throw FileError(unit, __LINE__, "Can't open file for writing!");
    if (!out.commit()) throw FileError(unit, __LINE__, "Can't open file for writing!");
}

}  // namespace vek
