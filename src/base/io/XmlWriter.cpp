// The XML writer of configuration files.
#include "base/io/XmlWriter.h"

#include "base/io/XmlDocument.h"
#include "base/io/XmlEncoding.h"

#include <string_view>
#include <vector>

namespace {

// The white space the reader trims from texts.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Four spaces a level down to this depth, and no more below it: indenting
// every level of a chain thousands deep would make the file grow with the
// square of its depth.
const int MAX_INDENTED_DEPTH = 32;

void indent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth < MAX_INDENTED_DEPTH ? depth : MAX_INDENTED_DEPTH) * 4, ' ');
}

// Set when a value held bytes XML has no character for: the file then
// carries the mark that has them read back as bytes.
thread_local bool bytesWritten = false;

// The reader gives back characters written as references as they are,
// while it makes white space written as itself one space (in texts: and
// drops it at the ends): so tabs and line ends are always written as
// references, and in texts also every space but one alone between two
// other characters.
void appendEscaped(std::string& out, std::string_view value, bool text)
{
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        case ' ':
            if (text && (i == 0 || i + 1 == value.size() || isSpace(value[i - 1]) || isSpace(value[i + 1])))
                out += "&#x20;";
            else
                out += ' ';
            break;
        default:
            if (u >= 0x20 && u < 0x80) {
                out += c;
                break;
            }
            i += XmlEncoding::appendCharacter(out, value.data() + i, value.size() - i, bytesWritten);
            continue;
        }
        ++i;
    }
}

// A comment's text as XML allows it: no "--" inside and no "-" at its end
// (text the lenient reader found may hold them).
void appendComment(std::string& out, std::string_view comment)
{
    out += "<!--";
    for (size_t i = 0; i < comment.size(); ++i) {
        out += comment[i];
        if (comment[i] == '-' && (i + 1 == comment.size() || comment[i + 1] == '-'))
            out += ' ';
    }
    out += "-->";
}

void appendText(std::string& out, const XmlNode& text)
{
    // An empty text is one all the same: a section keeps it from reading
    // back as no text at all.
    if (text.getValue().empty())
        out += "<![CDATA[]]>";
    else
        appendEscaped(out, text.getValue(), true);
}

void appendLeaf(std::string& out, const XmlNode& node, int depth)
{
    switch (node.getType()) {
    case XmlNode::Type::Text:
        appendText(out, node);
        break;
    case XmlNode::Type::Comment:
        indent(out, depth);
        appendComment(out, node.getValue());
        break;
    case XmlNode::Type::Declaration:
        indent(out, depth);
        // The file is written in UTF-8 whatever it was read in, and says so.
        out += "<?xml ";
        for (const XmlNode::Attribute& a : node.getAttributes()) {
            out += a.name();
            out += "=\"";
            appendEscaped(out, a.name() == "encoding" ? std::string_view("UTF-8") : a.value(), false);
            out += "\" ";
        }
        out += "?>";
        break;
    default:
        indent(out, depth);
        out += '<';
        out += node.getValue();
        out += '>';
        break;
    }
}

// The start tag; true when the element's children follow on lines of their
// own (and a frame must close it), false when it was written whole.
bool appendStart(std::string& out, const XmlNode& element, int depth)
{
    indent(out, depth);
    out += '<';
    out += element.getValue();
    for (const XmlNode::Attribute& a : element.getAttributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        appendEscaped(out, a.value(), false);
        out += '"';
    }
    const XmlNode* child = element.getFirstChild();
    if (!child) {
        out += " />";
        return false;
    }
    out += '>';
    if (child == element.getLastChild() && child->isText()) {
        appendText(out, *child);
        out += "</";
        out += element.getValue();
        out += '>';
        return false;
    }
    return true;
}

struct Frame {
    const XmlNode* element;
    const XmlNode* next;
    int depth;
};

void appendTree(std::string& out, const XmlNode& top)
{
    if (!top.isElement()) {
        appendLeaf(out, top, 0);
        return;
    }
    std::vector<Frame> open;
    if (appendStart(out, top, 0))
        open.push_back(Frame{&top, top.getFirstChild(), 0});
    while (!open.empty()) {
        Frame& frame = open.back();
        const XmlNode* child = frame.next;
        if (!child) {
            out += '\n';
            indent(out, frame.depth);
            out += "</";
            out += frame.element->getValue();
            out += '>';
            open.pop_back();
            continue;
        }
        frame.next = child->getNextSibling();
        const int depth = frame.depth + 1;
        if (!child->isText())
            out += '\n';
        if (!child->isElement())
            appendLeaf(out, *child, depth);
        else if (appendStart(out, *child, depth))
            open.push_back(Frame{child, child->getFirstChild(), depth});
    }
}

}  // namespace

std::string XmlWriter::write(const XmlDocument& document)
{
    bytesWritten = false;
    std::string out;
    if (document.hasByteOrderMark())
        out += "\xef\xbb\xbf";
    // Where the mark for bytes goes: after the declaration, which must come
    // first.
    size_t markAt = out.size();
    for (const XmlNode* node = document.getNode()->getFirstChild(); node; node = node->getNextSibling()) {
        // XML has no text outside the root: the lenient reader keeps what it
        // found there, but nothing a key names is in it.
        if (node->isText())
            continue;
        appendTree(out, *node);
        out += '\n';
        if (node->getType() == XmlNode::Type::Declaration)
            markAt = out.size();
    }
    if (bytesWritten)
        out.insert(markAt, std::string("<?") + XmlEncoding::BYTES_MARK + "?>\n");
    return out;
}
