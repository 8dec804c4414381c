// Reading XML documents that come from outside (the XML marker file) through
// Xerces-C's DOM parser, and the element functions with which their content
// is picked: a child element by tag and "id" attribute, its text, its words.
//
// Every failure of xmlReader::open is a vek::FileError "File error!" (code 4)
// of the unit "ioDOM"; parse warnings and errors are also written to the log
// (level 4) and to standard error. Texts cross the boundary as UTF-8 whatever
// the user's locale is.
#pragma once

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// Throw sites of xmlReader::open.
constexpr const char* ioDOM_unit = "ioDOM";
constexpr int ioDOM_parse_failed_line = 189;  // unreadable file, malformed XML, reported error
constexpr int ioDOM_no_document_line = 193;
constexpr int ioDOM_no_root_line = 200;  // no root element of the asked name

// At most this many entity expansions per document. Marker files use none
// beyond the predefined ones, so the limit is only there to stop a document
// that expands entities into each other from swamping the process.
constexpr unsigned ioDOM_entity_expansion_limit = 100;

// The parser the reader owns; a class of its own so that it is created and
// deleted through the XML library's memory operators.
class domParser : public xercesc::XercesDOMParser {
public:
    domParser();
    ~domParser() override;

    // Character data of up to chars characters reaches the document as one
    // piece. In pieces (of a million characters by default) the document
    // grows a long text piece by piece, copying it each time: a block of
    // 50 MB took seconds.
    void take_text_whole(std::size_t chars);
};

// Reports warnings and goes on; reports errors and fatal errors and ends the
// parse by throwing a copy of the parse exception.
class domErrorHandler : public xercesc::ErrorHandler {
public:
    ~domErrorHandler() override;
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override;
};

// One level-4 log record and one report on standard error, for example
//   Error at file "/p/a.mrk", line 3, column 7
//      Message: ...
void report_parse_error(const char* kind, const xercesc::SAXParseException& e);

// Parses one file at a time; the parser is made on first use and reused.
// Xerces itself is brought up once per process by the data-services layer.
class xmlReader {
public:
    xmlReader();
    ~xmlReader();
    xmlReader(const xmlReader&) = delete;
    xmlReader& operator=(const xmlReader&) = delete;

    // Parses file (a local path) and returns the first top-level element
    // named root (compared without regard to case) through node. The node
    // belongs to the parser: it stays valid until the next open or until the
    // reader goes. The document may not reach outside itself: no external
    // DTD or entity is read, and entity expansion is limited.
    void open(const std::string& file, const std::string& root, xercesc::DOMElement*& node);

    std::unique_ptr<domParser> parser;         // null before the first open
    std::unique_ptr<domErrorHandler> handler;  // null before the first open
};

// One text held as XML characters and, on first use, as local (UTF-8) text.
class xml_text {
public:
    // The XML string is not owned: it must outlive the holder.
    explicit xml_text(const XMLCh* text);
    ~xml_text();
    xml_text(const xml_text&) = delete;
    xml_text& operator=(const xml_text&) = delete;

    // The local text, transcoded on first use and owned by the holder.
    const char* local();
    // Number of XML characters when that form is present, else the length
    // of the local text.
    size_t length() const;
    // The local text handed over to the caller, who releases it with
    // xercesc::XMLString::release.
    char* take_local();

private:
    const XMLCh* xml_;
    char* local_ = nullptr;
    bool own_local_ = false;
};

std::ostream& operator<<(std::ostream& out, xml_text& text);

// A short text converted one way or the other in fixed buffers: texts longer
// than 99 characters are cut (never inside one character).
class xml_short_text {
public:
    static constexpr int size = 100;

    explicit xml_short_text(const XMLCh* text);
    explicit xml_short_text(const char* text);
    xml_short_text(const xml_short_text&) = delete;
    xml_short_text& operator=(const xml_short_text&) = delete;

    const XMLCh* xml() const { return xml_source_ ? xml_source_ : xml_buf_; }
    const char* local() const { return local_source_ ? local_source_ : local_buf_; }
    // The local form equals text, without regard to (ASCII) case, over at
    // most 100 characters.
    bool equals(const char* text) const;

private:
    XMLCh xml_buf_[size] = {};
    char local_buf_[size] = {};
    const XMLCh* xml_source_ = nullptr;
    const char* local_source_ = nullptr;
};

// Node names are compared without regard to (ASCII) case over at most 100
// characters.
bool xml_name_equals(const XMLCh* a, const XMLCh* b);

// The first child element of element whose name equals tag and, when id is
// not empty, whose "id" attribute equals id (both without regard to case);
// null when there is none. Text, comment and other nodes are passed over.
void find_child(const xercesc::DOMElement* element, const std::string& tag, const std::string& id,
                xercesc::DOMElement*& child);

// The text of that child as UTF-8: the text of all its text and CDATA
// children in order, comments and processing instructions skipped (null when
// there is no such child or it has no text or CDATA child); the caller
// releases it with xercesc::XMLString::release. length receives its length
// in XML characters.
char* get_child_text(const xercesc::DOMElement* element, const std::string& tag, const std::string& id, int& length);

// The child's text, or default_text when there is no such child or no text.
std::string get_child_string(const xercesc::DOMElement* element, const std::string& tag, const std::string& id,
                             const std::string& default_text);

// values is emptied, then receives the child's text split at white space.
void get_child_values(const xercesc::DOMElement* element, const std::string& tag, const std::string& id,
                      std::vector<std::string>& values);

// text made safe for an XML element or a double-quoted attribute: the five
// special characters escaped, bytes that are not UTF-8 replaced by U+FFFD and
// control characters that XML 1.0 cannot hold dropped.
std::string xml_escape(const std::string& text);
