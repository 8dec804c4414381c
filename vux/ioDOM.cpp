#include "ioDOM.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>

#include "ascii_case.h"
#include "large_buffer.h"
#include "log_access.h"
#include "vek_errors.h"
#include "whole_file.h"
#include "xerces_init.h"
#include "xml_escape.h"

using namespace xercesc;

namespace {

using vek::utf8_sequence;
using vek::valid_utf8;

const char replacement_character[] = "\xEF\xBF\xBD";

// text (XML characters) as UTF-8. A lone surrogate, which the transcoder
// refuses, becomes U+FFFD.
std::string to_utf8(const XMLCh* text) {
    if (!text) return std::string();
    vek::ensure_xerces();
    try {
        TranscodeToStr utf8(text, "UTF-8");
        return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
    } catch (...) {
    }
    std::basic_string<XMLCh> mended(text);
    for (size_t i = 0; i < mended.size(); ++i) {
        XMLCh c = mended[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < mended.size() && mended[i + 1] >= 0xDC00 && mended[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            mended[i] = 0xFFFD;
        }
    }
    TranscodeToStr utf8(mended.c_str(), "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// text (UTF-8) as XML characters.
std::basic_string<XMLCh> from_utf8(const std::string& text) {
    if (text.empty()) return std::basic_string<XMLCh>();
    vek::ensure_xerces();
    std::string valid = valid_utf8(text);
    TranscodeFromStr xml(reinterpret_cast<const XMLByte*>(valid.data()), valid.size(), "UTF-8");
    return std::basic_string<XMLCh>(xml.str(), xml.length());
}

// The entity expansion limit every reader's parser runs with.
SecurityManager* entity_limit() {
    static SecurityManager* manager = [] {
        static SecurityManager m;
        m.setEntityExpansionLimit(ioDOM_entity_expansion_limit);
        return &m;
    }();
    return manager;
}

// The parser's memory, as Xerces' own, with large blocks (a long text and the
// document's copy of it) in huge pages where the system offers them.
class parser_memory : public MemoryManager {
public:
    MemoryManager* getExceptionMemoryManager() override {
        return XMLPlatformUtils::fgMemoryManager->getExceptionMemoryManager();
    }
    void* allocate(XMLSize_t size) override {
        void* block = XMLPlatformUtils::fgMemoryManager->allocate(size);
        vek::advise_large_buffer(block, size);
        return block;
    }
    void deallocate(void* block) override { XMLPlatformUtils::fgMemoryManager->deallocate(block); }
};

parser_memory memory_of_parsers;

[[noreturn]] void parse_failed() { throw vek::FileError(ioDOM_unit, ioDOM_parse_failed_line, "File error!"); }

}  // namespace

// ---------------------------------------------------------------------------

domParser::domParser() : XercesDOMParser(nullptr, &memory_of_parsers, nullptr) {}
domParser::~domParser() = default;

void domParser::take_text_whole(std::size_t chars) { getScanner()->setInputBufferSize(std::max<std::size_t>(chars, 1)); }

domErrorHandler::~domErrorHandler() = default;

void domErrorHandler::warning(const SAXParseException& e) { report_parse_error("Warning", e); }

void domErrorHandler::error(const SAXParseException& e) {
    report_parse_error("Error", e);
    throw SAXParseException(e);
}

void domErrorHandler::fatalError(const SAXParseException& e) {
    report_parse_error("Fatal Error", e);
    throw SAXParseException(e);
}

void domErrorHandler::resetErrors() {}

void report_parse_error(const char* kind, const SAXParseException& e) {
    xml_short_text file(e.getSystemId());
    xml_short_text message(e.getMessage());
    unsigned long line = static_cast<unsigned long>(e.getLineNumber());
    unsigned long column = static_cast<unsigned long>(e.getColumnNumber());
    {
        log_access log = get_log();
        log.set_level(log_info);
        log.put(kind);
        log.put(" at file ");
        log.put('"');
        log.put(file.local());
        log.put('"');
        log.put(" line ");
        log.put(line);
        log.put('\n');
        log.put("column ");
        log.put(column);
        log.put(" Message: ");
        log.put(message.local());
    }
    std::cerr << kind << " at file \"" << file.local() << "\", line " << line << ", column " << column
              << "\n   Message: " << message.local() << std::endl;
}

// ---------------------------------------------------------------------------

xmlReader::xmlReader() = default;

xmlReader::~xmlReader() {
    handler.reset();
    parser.reset();
}

void xmlReader::open(const std::string& file, const std::string& root, DOMElement*& node) {
    node = nullptr;
    vek::ensure_xerces();
    xml_short_text root_name(root.c_str());

    if (!parser) {
        parser.reset(new domParser());
        parser->setValidationScheme(XercesDOMParser::Val_Auto);
        parser->setDoNamespaces(false);
        // A marker file is outside input: it may not make the parser read
        // anything else (external DTD, external entities) nor expand
        // entities without end.
        parser->setLoadExternalDTD(false);
        parser->setDisableDefaultEntityResolution(true);
        parser->setSecurityManager(entity_limit());
    }
    if (!handler) {
        handler.reset(new domErrorHandler());
        parser->setErrorHandler(handler.get());
        parser->setCreateEntityReferenceNodes(false);
    }

    // The file is read here rather than by the parser, so that its name is a
    // plain local path in any encoding and never taken for a URL.
    std::basic_string<XMLCh> id = from_utf8(file);
    std::string bytes;
    if (vek::read_whole_file(file, bytes) != vek::read_result::ok) {
        std::basic_string<XMLCh> text = from_utf8("unable to open primary document entity");
        report_parse_error("Fatal Error", SAXParseException(text.c_str(), nullptr, id.c_str(), 0, 0));
        parse_failed();
    }
    // A text has no more characters than the file has bytes, unless
    // entities expand into it; what lies beyond comes in pieces as before.
    parser->take_text_whole(bytes.size() + 1);
    try {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), id.c_str());
        // The bytes outlive the parse: the parser reads them where they are
        // rather than from a copy of the whole file.
        source.setCopyBufToStream(false);
        parser->parse(source);
    } catch (...) {
        parse_failed();
    }

    DOMDocument* document = parser->getDocument();
    if (!document || document->getNodeType() != DOMNode::DOCUMENT_NODE)
        throw vek::FileError(ioDOM_unit, ioDOM_no_document_line, "File error!");
    for (DOMNode* child = document->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE && xml_name_equals(child->getNodeName(), root_name.xml())) {
            node = static_cast<DOMElement*>(child);
            return;
        }
    }
    throw vek::FileError(ioDOM_unit, ioDOM_no_root_line, "File error!");
}

// ---------------------------------------------------------------------------

xml_text::xml_text(const XMLCh* text) : xml_(text) {}

xml_text::~xml_text() {
    if (own_local_) XMLString::release(&local_);
}

const char* xml_text::local() {
    if (!local_) {
        std::string utf8 = to_utf8(xml_);
        local_ = static_cast<char*>(XMLPlatformUtils::fgMemoryManager->allocate(utf8.size() + 1));
        std::memcpy(local_, utf8.c_str(), utf8.size() + 1);
        own_local_ = true;
    }
    return local_;
}

size_t xml_text::length() const {
    if (xml_) return XMLString::stringLen(xml_);
    return local_ ? std::strlen(local_) : 0;
}

char* xml_text::take_local() {
    local();
    own_local_ = false;
    char* taken = local_;
    local_ = nullptr;
    return taken;
}

std::ostream& operator<<(std::ostream& out, xml_text& text) { return out << text.local(); }

// ---------------------------------------------------------------------------

xml_short_text::xml_short_text(const XMLCh* text) : xml_source_(text) {
    std::string utf8 = to_utf8(text);
    size_t n = 0;
    // Cut before the character that would pass the buffer's 99 bytes.
    for (size_t i = 0; i < utf8.size();) {
        size_t len = utf8_sequence(utf8, i);
        if (len == 0) len = 1;
        if (i + len > size - 1) break;
        i += len;
        n = i;
    }
    std::memcpy(local_buf_, utf8.data(), n);
    local_buf_[n] = '\0';
}

xml_short_text::xml_short_text(const char* text) : local_source_(text) {
    std::basic_string<XMLCh> xml = from_utf8(text ? text : "");
    size_t n = std::min<size_t>(xml.size(), size - 1);
    // Never keep the first half of a surrogate pair alone.
    if (n > 0 && n < xml.size() && xml[n - 1] >= 0xD800 && xml[n - 1] <= 0xDBFF) --n;
    std::copy(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(n), xml_buf_);
    xml_buf_[n] = 0;
}

bool xml_short_text::equals(const char* text) const { return text && vek::equal_no_case(local(), text, size); }

bool xml_name_equals(const XMLCh* a, const XMLCh* b) {
    return a && b && vek::equal_no_case(a, b, xml_short_text::size);
}

// ---------------------------------------------------------------------------

void find_child(const DOMElement* element, const std::string& tag, const std::string& id, DOMElement*& child) {
    child = nullptr;
    if (!element) return;
    xml_short_text tag_name(tag.c_str());
    static const XMLCh id_attribute[] = {'i', 'd', 0};
    for (DOMNode* node = element->getFirstChild(); node; node = node->getNextSibling()) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (!xml_name_equals(node->getNodeName(), tag_name.xml())) continue;
        auto* candidate = static_cast<DOMElement*>(node);
        if (id.empty()) {
            child = candidate;
            return;
        }
        xml_short_text value(candidate->getAttribute(id_attribute));
        if (value.equals(id.c_str())) {
            child = candidate;
            return;
        }
    }
}

char* get_child_text(const DOMElement* element, const std::string& tag, const std::string& id, int& length) {
    length = 0;
    DOMElement* child = nullptr;
    find_child(element, tag, id, child);
    if (!child) return nullptr;
    // The text of every text and CDATA child in order: a comment or a
    // processing instruction (before the count, say) is no part of it.
    std::basic_string<XMLCh> joined;
    bool has_text = false;
    for (const DOMNode* node = child->getFirstChild(); node; node = node->getNextSibling()) {
        const short type = node->getNodeType();
        if (type != DOMNode::TEXT_NODE && type != DOMNode::CDATA_SECTION_NODE) continue;
        has_text = true;
        if (const XMLCh* value = node->getNodeValue()) joined += value;
    }
    if (!has_text) return nullptr;
    xml_text text(joined.c_str());
    length = static_cast<int>(text.length());
    return text.take_local();
}

std::string get_child_string(const DOMElement* element, const std::string& tag, const std::string& id,
                             const std::string& default_text) {
    int length = 0;
    char* text = get_child_text(element, tag, id, length);
    if (!text) return default_text;
    std::string result(text);
    XMLString::release(&text);
    return result;
}

void get_child_values(const DOMElement* element, const std::string& tag, const std::string& id,
                      std::vector<std::string>& values) {
    values.clear();
    int length = 0;
    char* text = get_child_text(element, tag, id, length);
    if (!text) return;
    // Split where a stream in the classic locale would split, without a
    // stream: a block may hold millions of values.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    // (length counts XML characters; the local text may take more bytes.)
    const char* const end = text + std::strlen(text);
    std::size_t count = 0;
    for (const char* p = text; p < end; ++p) count += !blank(*p) && (p + 1 == end || blank(p[1]));
    values.reserve(count);
    for (const char* p = text; p < end;) {
        while (p < end && blank(*p)) ++p;
        const char* word = p;
        while (p < end && !blank(*p)) ++p;
        if (p > word) values.emplace_back(word, p);
    }
    XMLString::release(&text);
}

std::string xml_escape(const std::string& text) {
    // First only characters an XML document can hold: bytes that are not
    // UTF-8 and U+FFFE, U+FFFF become U+FFFD, other control characters go.
    const std::string valid = valid_utf8(text);
    std::string holdable;
    holdable.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        uint32_t cp;
        const std::size_t n = utf8_sequence(valid, i, cp);
        if (n == 0) break;  // never: valid_utf8 leaves whole sequences only
        if (vek::is_xml_char(cp))
            holdable.append(valid, i, n);
        else if (cp >= 0x20)
            holdable += replacement_character;
        i += n;
    }
    std::string out;
    out.reserve(holdable.size());
    // Tab, line feed and carriage return as references, so that neither
    // line-end nor attribute normalisation changes them on the way back.
    vek::append_xml_escaped(out, holdable, vek::xml_attribute_references | vek::xml_ref_apos);
    return out;
}
