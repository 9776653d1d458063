// Keyed access to XML documents: key resolution, loading and saving.
#include "base/io/XMLConfigFile.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/XmlDocument.h"
#include "base/io/XmlEncoding.h"
#include "base/io/XmlExpatReader.h"
#include "base/io/XmlNestingScan.h"
#include "base/io/XmlTinyReader.h"
#include "base/io/XmlWriter.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

XMLConfigFile::XMLConfigFile(const std::string& path, const std::string& entityName, bool registerEntity)
    : Properties(entityName, registerEntity)
{
    parse(FileSystem::getInstance().open(path.c_str(), File::MODE_READ), path);
}

XMLConfigFile::XMLConfigFile(File* file, const std::string& fileName)
    : Properties("ShaderCacheFile", false)
{
    parse(file, fileName);
}

XMLConfigFile::XMLConfigFile(const std::string& entityName, const std::string& fileName,
                             const std::string& rootElementName, bool)
    : Properties(entityName, true)
    , loaded_(true)
    , fileName_(fileName)
    , document_(new XmlDocument())
{
    document_->append(document_->getNode(), XmlNode::Type::Element, rootElementName);
}

XMLConfigFile* XMLConfigFile::createNew(const std::string& entityName, const std::string& fileName,
                                        const std::string& rootElementName)
{
    // A root the parser cannot read back would make the saved file unreadable.
    if (!isXmlName(rootElementName)) {
        Log::getInstance() << "Error: xml file " << fileName << " can't have the root element \"" << rootElementName
                           << "\": not an XML name\n";
        return nullptr;
    }
    return new XMLConfigFile(entityName, fileName, rootElementName, true);
}

XMLConfigFile::~XMLConfigFile() = default;

bool XMLConfigFile::isXmlName(const std::string& name)
{
    return XmlEncoding::isXmlName(name);
}

size_t XMLConfigFile::measureDepth(const char* text, size_t size, size_t limit)
{
    // Refusing a document nested too deep before the lenient parser's
    // recursion can run the stack out needs that parser's own reading of
    // the text.
    return XmlNestingScan::measure(text, size, limit);
}

const char* XMLConfigFile::getClassName() const
{
    return "XMLConfigFile";
}

namespace {

// The line (from 1) of the first zero byte of an 8-bit or UTF-8 text that
// goes on after it. Zero bytes that only pad the end of a file are not text
// and are left to the readers, which stop at them; one inside the text
// would otherwise cut it there, or reach the lenient reader, whose refusal
// cannot say where the byte is.
bool zeroByteLine(const char* text, size_t size, size_t& line)
{
    std::string declared;
    size_t mark = 0;
    const XmlEncoding::Kind kind = XmlEncoding::detect(text, size, declared, mark);
    if (kind == XmlEncoding::Kind::Utf16LE || kind == XmlEncoding::Kind::Utf16BE)
        return false;
    const char* zero = static_cast<const char*>(std::memchr(text, 0, size));
    if (!zero)
        return false;
    const char* end = text + size;
    const char* after = zero;
    while (after < end && *after == 0)
        ++after;
    if (after == end)
        return false;
    line = 1 + static_cast<size_t>(std::count(text, zero, '\n'));
    return true;
}

}  // namespace

void XMLConfigFile::parse(File* file, const std::string& fileName)
{
    std::unique_ptr<File> owned(file);
    if (!file || !file->isOpen()) {
        loadError_ = "Failed to open xml file " + fileName;
        Log::getInstance() << "Error: " << loadError_ << "'\n";
        return;
    }
    document_.reset(new XmlDocument());
    fileName_ = fileName;

    int size = file->size();
    if (size < 0) {
        loadError_ = "Failed to read xml file " + fileName;
        Log::getInstance() << "Error: " << loadError_ << "\n";
        return;
    }
    // The file is read straight into the parser's buffer. Well-formed text
    // (everything saveFile writes) is read in time linear in its size
    // whatever its shape and encoding. Text that is not well-formed only
    // because of its bytes (a file without a declaration written in
    // windows-1252, control bytes) is read again as the UTF-8 it stands
    // for; only what is still not well-formed goes to the lenient parser.
    std::unique_ptr<XmlExpatReader> reader(new XmlExpatReader(*document_, MAX_DEPTH, false));
    char* text = reader->getBuffer(static_cast<size_t>(size));
    int count = !text ? -1 : size > 0 ? file->read(text, size) : 0;
    if (count < 0) {
        loadError_ = "Failed to read xml file " + fileName;
        Log::getInstance() << "Error: " << loadError_ << "\n";
        return;
    }
    owned.reset();

    size_t zeroLine = 0;
    if (zeroByteLine(text, static_cast<size_t>(count), zeroLine)) {
        loadError_ = fileName + "(" + std::to_string(zeroLine) +
                     "): the file holds a zero byte, which XML has no character for, the file is not read";
        Log::getInstance() << "Error: " << loadError_ << "\n";
        return;
    }

    XmlExpatReader::Result result = reader->read(static_cast<size_t>(count));
    if (result == XmlExpatReader::Result::NotWellFormed) {
        std::string declared;
        size_t mark = 0;
        const XmlEncoding::Kind kind = XmlEncoding::detect(reader->getText(), reader->getTextSize(), declared, mark);
        std::string utf8;
        const bool changed =
            XmlEncoding::toXmlUtf8(reader->getText() + mark, reader->getTextSize() - mark, kind, utf8);
        const bool utf8Mark = kind == XmlEncoding::Kind::Utf8 && mark == 3;
        // Where the strict reader's offsets fall in the UTF-8 text.
        size_t offset = mark;
        if (changed) {
            document_.reset(new XmlDocument());
            std::unique_ptr<XmlExpatReader> again(new XmlExpatReader(*document_, MAX_DEPTH, true));
            char* room = again->getBuffer(utf8.size());
            if (room) {
                std::memcpy(room, utf8.data(), utf8.size());
                result = again->read(utf8.size());
                reader = std::move(again);
                offset = 0;
            }
        }
        if (result == XmlExpatReader::Result::NotWellFormed) {
            // A document type the strict reader read is kept, and cut out
            // of what the lenient one reads (line ends stay, so its line
            // numbers do too).
            std::string documentType = reader->getDocumentType();
            const size_t begin = reader->getDocumentTypeBegin() - std::min(offset, reader->getDocumentTypeBegin());
            const size_t end = reader->getDocumentTypeEnd() - std::min(offset, reader->getDocumentTypeEnd());
            if (documentType.empty() || end > utf8.size() || begin >= end)
                documentType.clear();
            else
                for (size_t i = begin; i < end; ++i)
                    if (utf8[i] != '\n')
                        utf8[i] = ' ';
            document_.reset(new XmlDocument());
            loaded_ = XmlTinyReader::read(utf8.data(), utf8.size(), changed, documentType, MAX_DEPTH, fileName,
                                          *document_, loadError_);
            if (!loaded_)
                Log::getInstance() << "Error: " << loadError_ << "\n";
        }
        document_->setByteOrderMark(utf8Mark);
        if (result == XmlExpatReader::Result::NotWellFormed)
            return;
    }
    switch (result) {
    case XmlExpatReader::Result::Read:
        loaded_ = true;
        return;
    case XmlExpatReader::Result::TooDeep:
        document_.reset(new XmlDocument());
        loadError_ = fileName + ": elements nested deeper than " + std::to_string(MAX_DEPTH) +
                     " levels, the file is not read";
        break;
    default:
        loadError_ = fileName + "(" + std::to_string(reader->getErrorLine()) + "): " + reader->getError() +
                     ", the file is not read";
        break;
    }
    Log::getInstance() << "Error: " << loadError_ << "\n";
}

void XMLConfigFile::splitKey(const std::string& key, std::string& elementPath, std::string& attribute,
                             bool& hasAttribute)
{
    std::vector<std::string> pieces;
    StringUtil::split(key, "#", pieces, false, true);
    elementPath = pieces.empty() ? std::string() : pieces[0];
    hasAttribute = pieces.size() >= 2;
    attribute = hasAttribute ? pieces[1] : std::string();
}

XmlNode* XMLConfigFile::findElement(const std::string& elementPath, bool create) const
{
    if (!document_)
        return nullptr;
    XmlNode* root = document_->getRootElement();
    if (!root)
        return nullptr;
    std::vector<std::string> pieces;
    StringUtil::split(elementPath, ".", pieces, false, true);
    if (pieces.empty() || strcasecmp(pieces[0].c_str(), root->getValue().data()) != 0)
        return nullptr;

    // Every piece is checked before anything is created: names that are
    // empty or indices below zero mean nothing, and resolve to no element.
    std::vector<std::pair<std::string, long>> steps;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string name = pieces[i];
        long index = 0;
        if (!name.empty() && name.back() == ')') {
            size_t open = name.rfind('(');
            if (open != std::string::npos) {
                index = strtol(name.c_str() + open + 1, nullptr, 10);
                name.erase(open);
            }
        }
        if (name.empty() || index < 0)
            return nullptr;
        if (create && !isXmlName(name)) {
            Log::getInstance() << "Error: xml key " << elementPath << " of " << fileName_ << " holds the element name \""
                               << name << "\", which is not an XML name\n";
            return nullptr;
        }
        if (create && index > MAX_CREATED_INDEX) {
            Log::getInstance() << "Error: xml key " << elementPath << " of " << fileName_ << " asks for element "
                               << std::to_string(index) << ", more than " << std::to_string(MAX_CREATED_INDEX)
                               << " can be created\n";
            return nullptr;
        }
        steps.emplace_back(name, index);
    }
    if (create && steps.size() >= MAX_DEPTH) {
        Log::getInstance() << "Error: xml key of " << fileName_ << " names " << std::to_string(steps.size() + 1)
                           << " nested elements, more than " << std::to_string(MAX_DEPTH) << " can be created\n";
        return nullptr;
    }
    if (create) {
        // Count what the walk would append before appending anything: many
        // indexed pieces in one key would otherwise multiply into millions of
        // elements.
        size_t created = 0;
        XmlNode* current = root;
        for (size_t i = 0; i < steps.size(); ++i) {
            long at = 0;
            XmlNode* candidate = current ? walkStart(i, current, steps[i].first, steps[i].second, at) : nullptr;
            // The elements still to pass or append, the wanted one included.
            size_t wanted = static_cast<size_t>(steps[i].second - at) + 1;
            while (candidate && wanted > 1) {
                XmlNode* next = candidate->nextSiblingElement(steps[i].first);
                if (!next)
                    break;
                candidate = next;
                --wanted;
            }
            if (candidate && wanted == 1) {
                current = candidate;
                continue;
            }
            // Below a missing element, everything is appended.
            created += candidate ? wanted - 1 : wanted;
            current = nullptr;
        }
        if (created > MAX_CREATED_ELEMENTS) {
            Log::getInstance() << "Error: xml key " << elementPath << " of " << fileName_ << " would create "
                               << std::to_string(created) << " elements, more than "
                               << std::to_string(MAX_CREATED_ELEMENTS) << " at once\n";
            return nullptr;
        }
    }

    XmlNode* current = root;
    for (size_t i = 0; i < steps.size() && current; ++i) {
        const std::string& name = steps[i].first;
        const long index = steps[i].second;
        long at = 0;
        XmlNode* candidate = walkStart(i, current, name, index, at);
        if (!candidate && create)
            candidate = document_->append(current, XmlNode::Type::Element, name);
        for (; at < index && candidate; ++at) {
            XmlNode* next = candidate->nextSiblingElement(name);
            if (!next && create)
                next = document_->append(current, XmlNode::Type::Element, name);
            candidate = next;
        }
        SiblingCursor* cursor = i < SIBLING_CURSORS ? &cursors_[i] : nullptr;
        if (cursor && candidate) {
            cursor->parent = current;
            cursor->name = name;
            cursor->index = index;
            cursor->element = candidate;
        }
        current = candidate;
    }
    return current;
}

XmlNode* XMLConfigFile::walkStart(size_t level, XmlNode* parent, const std::string& name, long index,
                                       long& at) const
{
    // A list read or written in order starts each walk where the last one
    // ended.
    const SiblingCursor* cursor = level < SIBLING_CURSORS ? &cursors_[level] : nullptr;
    if (cursor && cursor->element && cursor->parent == parent && cursor->index <= index && cursor->name == name) {
        at = cursor->index;
        return cursor->element;
    }
    at = 0;
    return parent->firstChildElement(name);
}

const char* XMLConfigFile::getValue(const char* key) const
{
    if (!loaded_ || !document_ || !key)
        return nullptr;
    std::string path, attribute;
    bool hasAttribute;
    splitKey(key, path, attribute, hasAttribute);
    XmlNode* element = findElement(path, false);
    if (!element)
        return nullptr;
    if (hasAttribute)
        return element->getAttribute(attribute.c_str());
    XmlNode* child = element->getFirstChild();
    if (!child || !child->isText())
        return nullptr;
    return child->getValue().data();
}

void XMLConfigFile::setValue(const char* key, const char* value)
{
    if (!loaded_ || !document_ || !key)
        return;
    if (!value)
        value = "";
    std::string path, attribute;
    bool hasAttribute;
    splitKey(key, path, attribute, hasAttribute);
    // An attribute without a name would write a document nobody can read.
    if (hasAttribute && attribute.empty())
        return;
    if (hasAttribute && !isXmlName(attribute)) {
        Log::getInstance() << "Error: xml key " << key << " of " << fileName_ << " holds the attribute name \""
                           << attribute << "\", which is not an XML name\n";
        return;
    }
    XmlNode* element = findElement(path, true);
    if (!element)
        return;
    if (hasAttribute) {
        document_->setAttribute(element, attribute, value);
        return;
    }
    XmlNode* child = element->getFirstChild();
    if (!child)
        document_->append(element, XmlNode::Type::Text, value);
    else if (child->isText())
        document_->setValue(child, value);
}

bool XMLConfigFile::hasKey(const char* key) const
{
    if (!document_ || !key)
        return false;
    std::string path, attribute;
    bool hasAttribute;
    splitKey(key, path, attribute, hasAttribute);
    return findElement(path, false) != nullptr;
}

bool XMLConfigFile::saveFile()
{
    if (!loaded_ || !document_)
        return false;
    // A document without a root holds nothing a key names: writing it would
    // only empty the file.
    if (!document_->getRootElement()) {
        Log::getInstance() << "Error: Can't save xml file " << fileName_ << ": it holds no root element\n";
        return false;
    }
    std::string temporary = fileName_ + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        Log::getInstance() << "Error: Can't save xml file " << fileName_ << "\n";
        return false;
    }
    // mkstemp makes the file private; give it the old file's permissions or
    // the usual ones for a new file.
    struct stat old;
    if (stat(fileName_.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    FILE* stream = fdopen(fd, "w");
    bool ok = stream != nullptr;
    if (ok) {
        const std::string text = XmlWriter::write(*document_);
        ok = fwrite(text.data(), 1, text.size(), stream) == text.size();
        ok = fflush(stream) == 0 && ferror(stream) == 0 && ok;
        ok = fclose(stream) == 0 && ok;
    } else {
        close(fd);
    }
    if (ok)
        ok = rename(temporary.c_str(), fileName_.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        Log::getInstance() << "Error: Can't save xml file " << fileName_ << "\n";
    }
    return ok;
}
