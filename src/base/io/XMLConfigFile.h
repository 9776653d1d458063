// An XML document read and written by dotted keys: "game.graphic.display.width"
// names the text of element width, "game.audio#enable" an attribute, and
// "a.b(2).c" element c inside the third b (counted from 0) inside a.
#pragma once

#include "base/io/Properties.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class File;
class XmlDocument;
class XmlNode;

class XMLConfigFile : public Properties {
public:
    // Reads path through the file system. A file that is missing or does not
    // parse is logged and leaves an object whose getValue always gives null
    // and whose setValue and save do nothing.
    XMLConfigFile(const std::string& path, const std::string& entityName, bool registerEntity);
    // Reads an opened file, which it takes over and deletes (entity name
    // "ShaderCacheFile", not registered).
    XMLConfigFile(File* file, const std::string& fileName);
    // A new document holding only an empty root element, registered, saved
    // to fileName. (A factory rather than a constructor: three texts would
    // otherwise silently pick the constructor above.)
    static XMLConfigFile* createNew(const std::string& entityName, const std::string& fileName,
                                    const std::string& rootElementName);
    ~XMLConfigFile() override;

    const char* getClassName() const override;

    const char* getValue(const char* key) const override;
    // Creates the elements on the way as needed; only in memory until save.
    void setValue(const char* key, const char* value) override;
    // True when the element path resolves; the attribute part is not looked
    // at. Answers from whatever the parser built, also after a parse error.
    bool hasKey(const char* key) const override;
    // Writes the document (XmlWriter: what it writes always reads back the
    // same) to the file name as a native path (relative to the working
    // folder) through a temporary file beside it renamed over the old one,
    // so a failed write never leaves a half-written file. Logs a failure
    // and returns false.
    bool saveFile();
    void save() override { saveFile(); }

    bool isLoaded() const { return loaded_; }
    const std::string& getFileName() const { return fileName_; }
    // Why the file did not load, as logged after "Error: " (empty when it
    // loaded): for messages that the player sees.
    const std::string& getLoadError() const { return loadError_; }
    // The document read, null when no file was read.
    const XmlDocument* getDocument() const { return document_.get(); }

    // The element path and the attribute part of a key.
    static void splitKey(const std::string& key, std::string& elementPath, std::string& attribute,
                         bool& hasAttribute);
    // The most siblings one index may ask to be appended: "a.b(2000000000)"
    // from a script or a file would otherwise build elements until memory
    // runs out.
    static constexpr long MAX_CREATED_INDEX = 4096;
    // The most elements one key may append in all.
    static constexpr size_t MAX_CREATED_ELEMENTS = 8192;
    // Documents nested deeper are refused (the lenient parser recurses once
    // per level), and keys never build deeper ones.
    static constexpr size_t MAX_DEPTH = 4096;

    // True for names both readers read back as element or attribute names.
    static bool isXmlName(const std::string& name);
    // The deepest nesting of elements the lenient parser would open on the
    // text (size bytes followed by zero padding), counted up to just past
    // limit.
    static size_t measureDepth(const char* text, size_t size, size_t limit);

    // The element an element path names, or null. With create, missing
    // elements below the root are appended on the way; an index above
    // MAX_CREATED_INDEX is refused (logged, nothing created). Reading or
    // writing the siblings of a list by rising index costs one step each.
    // Elements of the document are never removed (the walk keeps pointers
    // to them).
    XmlNode* findElement(const std::string& elementPath, bool create) const;

private:
    // Where the last walk of one level of a path ended: the index-th
    // element named name below parent. Elements are only ever appended, so
    // what it names stays true.
    struct SiblingCursor {
        const XmlNode* parent = nullptr;
        std::string name;
        long index = 0;
        XmlNode* element = nullptr;
    };
    // Levels of a path below the root that keep a cursor.
    static constexpr size_t SIBLING_CURSORS = 8;

    // Where a walk of one level (the level-th below the root) for the
    // index-th element named name below parent starts: at that level's
    // cursor when it stands on an earlier sibling of the same list, else at
    // the first such element (null if there is none). at is its index.
    XmlNode* walkStart(size_t level, XmlNode* parent, const std::string& name, long index, long& at) const;

    XMLConfigFile(const std::string& entityName, const std::string& fileName,
                  const std::string& rootElementName, bool);
    void parse(File* file, const std::string& fileName);

    bool loaded_ = false;
    std::string fileName_;
    std::string loadError_;
    std::unique_ptr<XmlDocument> document_;
    mutable SiblingCursor cursors_[SIBLING_CURSORS];
};
