// The lenient XML reader over TinyXML, behind its cost guard.
#include "base/io/XmlTinyReader.h"

#include "base/io/XmlDocument.h"
#include "base/io/XmlNestingScan.h"

#include <tinyxml.h>

#include <utility>
#include <vector>

namespace {

// The parser's tree copied into the document, without recursion.
void copyTree(const TiXmlDocument& from, XmlDocument& to)
{
    std::vector<std::pair<const TiXmlNode*, XmlNode*>> pending;
    pending.emplace_back(&from, to.getNode());
    while (!pending.empty()) {
        const TiXmlNode* source = pending.back().first;
        XmlNode* target = pending.back().second;
        pending.pop_back();
        // Children are queued last first, so they are copied in order.
        std::vector<std::pair<const TiXmlNode*, XmlNode*>> children;
        for (const TiXmlNode* child = source->FirstChild(); child; child = child->NextSibling()) {
            XmlNode* copy = nullptr;
            switch (child->Type()) {
            case TiXmlNode::TINYXML_ELEMENT: {
                copy = to.append(target, XmlNode::Type::Element, child->ValueStr());
                for (const TiXmlAttribute* a = child->ToElement()->FirstAttribute(); a; a = a->Next())
                    to.appendAttribute(copy, a->NameTStr(), a->ValueStr());
                children.emplace_back(child, copy);
                break;
            }
            case TiXmlNode::TINYXML_TEXT:
                copy = to.append(target, XmlNode::Type::Text, child->ValueStr());
                to.setCData(copy, child->ToText()->CDATA());
                break;
            case TiXmlNode::TINYXML_COMMENT:
                to.append(target, XmlNode::Type::Comment, child->ValueStr());
                break;
            case TiXmlNode::TINYXML_DECLARATION: {
                const TiXmlDeclaration* d = child->ToDeclaration();
                copy = to.append(target, XmlNode::Type::Declaration, "xml");
                if (*d->Version())
                    to.appendAttribute(copy, "version", d->Version());
                if (*d->Encoding())
                    to.appendAttribute(copy, "encoding", d->Encoding());
                if (*d->Standalone())
                    to.appendAttribute(copy, "standalone", d->Standalone());
                break;
            }
            default:
                to.append(target, XmlNode::Type::Unknown, child->ValueStr());
                break;
            }
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
}

}  // namespace

bool XmlTinyReader::read(const char* text, size_t size, size_t maxDepth, const std::string& fileName,
                         XmlDocument& document, std::string& error)
{
    const XmlNestingScan::Shape shape = XmlNestingScan::measureShape(text, size, maxDepth);
    if (shape.depth > maxDepth) {
        error = fileName + ": elements nested deeper than " + std::to_string(maxDepth) + " levels, the file is not read";
        return false;
    }
    if (shape.work > MAX_PARSE_WORK) {
        error = fileName + ": the file is not well-formed XML, and reading it as it stands would take too long (too "
                           "many attributes on one element or too many nodes nested deep), the file is not read";
        return false;
    }
    TiXmlDocument parsed;
    parsed.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
    copyTree(parsed, document);
    document.setByteOrderMark(size >= 3 && static_cast<unsigned char>(text[0]) == 0xef &&
                              static_cast<unsigned char>(text[1]) == 0xbb && static_cast<unsigned char>(text[2]) == 0xbf);
    if (parsed.Error()) {
        // TinyXML already counts this row from 1.
        error = fileName + "(" + std::to_string(parsed.ErrorRow()) + "): " + parsed.ErrorDesc();
        return false;
    }
    return true;
}
