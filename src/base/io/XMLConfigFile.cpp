// Keyed access to XML documents: key resolution, loading and saving.
#include "base/io/XMLConfigFile.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/XmlNestingScan.h"
#include "base/log/Log.h"
#include "base/util/StringUtil.h"

#include <tinyxml.h>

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
    , document_(new TiXmlDocument())
{
    document_->LinkEndChild(new TiXmlElement(rootElementName));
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
    // What the parser reads back as a name: a letter, "_" or a byte of a
    // multi-byte character first, then also digits, "-", "." and ":".
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

uint64_t XMLConfigFile::maxParseWork(size_t size)
{
    // The deepest document allowed must load (a chain of MAX_DEPTH elements
    // walks MAX_DEPTH^2 / 2 levels), and so must a document of any ordinary
    // shape: four levels walked per byte is an element of ten bytes forty
    // levels down, a dozen attributes on a tag of fifty bytes.
    return static_cast<uint64_t>(MAX_DEPTH) * MAX_DEPTH + 4 * static_cast<uint64_t>(size);
}

size_t XMLConfigFile::measureDepth(const char* text, size_t size, size_t limit)
{
    // Refusing a document nested too deep before the parser's recursion can
    // run the stack out needs the parser's own reading of the text.
    return XmlNestingScan::measure(text, size, limit);
}

const char* XMLConfigFile::getClassName() const
{
    return "XMLConfigFile";
}

void XMLConfigFile::parse(File* file, const std::string& fileName)
{
    std::unique_ptr<File> owned(file);
    if (!file || !file->isOpen()) {
        Log::getInstance() << "Error: Failed to open xml file " << fileName << "'\n";
        return;
    }
    document_.reset(new TiXmlDocument());
    fileName_ = fileName;

    int size = file->size();
    if (size < 0) {
        Log::getInstance() << "Error: Failed to read xml file " << fileName << "\n";
        return;
    }
    // TinyXML compares entity names with strncmp past the text it is at, so
    // a document that ends inside an entity ("&am") would be read beyond
    // its terminator: a few more zero bytes keep those reads inside.
    std::vector<char> buffer(static_cast<size_t>(size) + 8, 0);
    int count = size > 0 ? file->read(buffer.data(), size) : 0;
    if (count < 0) {
        Log::getInstance() << "Error: Failed to read xml file " << fileName << "\n";
        return;
    }
    // A short read ends the text where the bytes end, never in stale memory.
    buffer[static_cast<size_t>(count)] = '\0';
    owned.reset();

    const XmlNestingScan::Shape shape =
        XmlNestingScan::measureShape(buffer.data(), static_cast<size_t>(count), MAX_DEPTH);
    if (shape.depth > MAX_DEPTH) {
        Log::getInstance() << "Error: " << fileName << ": elements nested deeper than "
                           << std::to_string(MAX_DEPTH) << " levels, the file is not read\n";
        return;
    }
    if (shape.work > maxParseWork(static_cast<size_t>(count))) {
        Log::getInstance() << "Error: " << fileName << ": too many attributes on one element or too many nodes "
                           << "nested deep to be parsed in time, the file is not read\n";
        return;
    }
    document_->Parse(buffer.data(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document_->Error()) {
        // TinyXML already counts this row from 1.
        Log::getInstance() << "Error: " << fileName << "(" << document_->ErrorRow() << "): "
                           << document_->ErrorDesc() << "\n";
        return;
    }
    loaded_ = true;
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

TiXmlElement* XMLConfigFile::findElement(const std::string& elementPath, bool create) const
{
    if (!document_)
        return nullptr;
    TiXmlElement* root = document_->RootElement();
    if (!root)
        return nullptr;
    std::vector<std::string> pieces;
    StringUtil::split(elementPath, ".", pieces, false, true);
    if (pieces.empty() || strcasecmp(pieces[0].c_str(), root->Value()) != 0)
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
        TiXmlElement* current = root;
        for (size_t i = 0; i < steps.size(); ++i) {
            long at = 0;
            TiXmlElement* candidate = current ? walkStart(i, current, steps[i].first, steps[i].second, at) : nullptr;
            // The elements still to pass or append, the wanted one included.
            size_t wanted = static_cast<size_t>(steps[i].second - at) + 1;
            while (candidate && wanted > 1) {
                TiXmlElement* next = candidate->NextSiblingElement(steps[i].first);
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

    TiXmlElement* current = root;
    for (size_t i = 0; i < steps.size() && current; ++i) {
        const std::string& name = steps[i].first;
        const long index = steps[i].second;
        long at = 0;
        TiXmlElement* candidate = walkStart(i, current, name, index, at);
        if (!candidate && create)
            candidate = static_cast<TiXmlElement*>(current->LinkEndChild(new TiXmlElement(name)));
        for (; at < index && candidate; ++at) {
            TiXmlElement* next = candidate->NextSiblingElement(name);
            if (!next && create)
                next = static_cast<TiXmlElement*>(current->LinkEndChild(new TiXmlElement(name)));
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

TiXmlElement* XMLConfigFile::walkStart(size_t level, TiXmlElement* parent, const std::string& name, long index,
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
    return parent->FirstChildElement(name);
}

const char* XMLConfigFile::getValue(const char* key) const
{
    if (!loaded_ || !document_ || !key)
        return nullptr;
    std::string path, attribute;
    bool hasAttribute;
    splitKey(key, path, attribute, hasAttribute);
    TiXmlElement* element = findElement(path, false);
    if (!element)
        return nullptr;
    if (hasAttribute)
        return element->Attribute(attribute.c_str());
    TiXmlNode* child = element->FirstChild();
    if (!child || !child->ToText())
        return nullptr;
    return child->Value();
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
    TiXmlElement* element = findElement(path, true);
    if (!element)
        return;
    if (hasAttribute) {
        element->SetAttribute(attribute, value);
        return;
    }
    TiXmlNode* child = element->FirstChild();
    if (!child)
        element->LinkEndChild(new TiXmlText(value));
    else if (child->ToText())
        child->SetValue(value);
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
        ok = document_->SaveFile(stream);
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
