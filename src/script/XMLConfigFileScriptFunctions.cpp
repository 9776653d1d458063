// The Properties and XMLConfigFile script methods and the XML file globals.
#include "script/XMLConfigFileScriptFunctions.h"

#include "base/io/Properties.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "script/ScriptCallFrame.h"

#include <cmath>
#include <string>

namespace {

Properties* properties(void* object)
{
    return dynamic_cast<Properties*>(static_cast<Entity*>(object));
}

// The text under the path of slot 0, or null when the object is no store,
// the path is no text or the key is missing.
const char* valueAt(void* object, ScriptCallFrame& frame)
{
    Properties* store = properties(object);
    const char* path = frame.arg(0).getString();
    if (store == nullptr || path == nullptr) {
        return nullptr;
    }
    return store->getValue(path);
}

void setValue(void* object, ScriptCallFrame& frame, const std::string& value)
{
    Properties* store = properties(object);
    const char* path = frame.arg(0).getString();
    if (store != nullptr && path != nullptr) {
        store->setValue(path, value.c_str());
    }
}

// A value whose text would read back as another is refused rather than
// stored: the store is a file, and what it reads back is what the game sees.
void refuseValue(void* object, ScriptCallFrame& frame, const char* method, const std::string& reason)
{
    Properties* store = properties(object);
    const char* path = frame.arg(0).getString();
    if (store == nullptr || path == nullptr) {
        return;
    }
    Log::getInstance() << "Error: " << method << ": " << store->getName() << " " << path << ": " << reason
                       << ", nothing is stored\n";
}

}  // namespace

void XMLConfigFileScriptFunctions::getXMLInt(void* object, ScriptCallFrame& frame)
{
    const char* value = valueAt(object, frame);
    if (value != nullptr) {
        frame.result(0).setInt(Properties::parseIntValue(value));
    }
}

void XMLConfigFileScriptFunctions::getXMLFloat(void* object, ScriptCallFrame& frame)
{
    const char* value = valueAt(object, frame);
    if (value != nullptr) {
        // Exactly: what setXMLFloat wrote must read back as the same float.
        frame.result(0).setFloat(Properties::parseFloatExactly(value));
    }
}

void XMLConfigFileScriptFunctions::getXMLBool(void* object, ScriptCallFrame& frame)
{
    const char* value = valueAt(object, frame);
    if (value != nullptr) {
        frame.result(0).setBool(Properties::parseBoolValue(value));
    }
}

void XMLConfigFileScriptFunctions::getXMLString(void* object, ScriptCallFrame& frame)
{
    // The store's own text, pushed before anything can change it.
    const char* value = valueAt(object, frame);
    if (value != nullptr) {
        frame.result(0).setString(value);
    }
}

// The setters write only a value of the declared kind: a missing value or
// one of another kind leaves the store as it is.
void XMLConfigFileScriptFunctions::setXMLInt(void* object, ScriptCallFrame& frame)
{
    if (frame.arg(1).type_ == SV_INT) {
        setValue(object, frame, Properties::formatInt(frame.arg(1).value_.int_));
    }
}

void XMLConfigFileScriptFunctions::setXMLFloat(void* object, ScriptCallFrame& frame)
{
    if (frame.arg(1).isNumber()) {
        const float value = frame.arg(1).getFloat();
        std::string text;
        if (Properties::formatFloatExactly(value, text)) {
            setValue(object, frame, text);
        } else {
            refuseValue(object, frame, "setXMLFloat",
                        std::string("the value ") + (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") +
                            " has no text that reads back as the same number");
        }
    }
}

void XMLConfigFileScriptFunctions::setXMLBool(void* object, ScriptCallFrame& frame)
{
    if (frame.arg(1).type_ == SV_BOOL) {
        setValue(object, frame, frame.arg(1).value_.bool_ ? "true" : "false");
    }
}

void XMLConfigFileScriptFunctions::setXMLString(void* object, ScriptCallFrame& frame)
{
    const char* value = frame.arg(1).getString();
    if (value != nullptr) {
        // XML has no character for a zero byte; storing the text up to it
        // would quietly keep only part of the script's string.
        if (frame.arg(1).holdsZeroByte()) {
            refuseValue(object, frame, "setXMLString", "the string holds a zero byte, which XML has no character for");
            return;
        }
        setValue(object, frame, value);
    }
}

void XMLConfigFileScriptFunctions::hasXMLProperty(void* object, ScriptCallFrame& frame)
{
    Properties* store = properties(object);
    const char* path = frame.arg(0).getString();
    if (store != nullptr && path != nullptr) {
        frame.result(0).setBool(store->hasKey(path));
    }
}

void XMLConfigFileScriptFunctions::saveXMLFile(void* object, ScriptCallFrame&)
{
    XMLConfigFile* file = dynamic_cast<XMLConfigFile*>(static_cast<Entity*>(object));
    if (file != nullptr) {
        file->save();
    }
}

void XMLConfigFileScriptFunctions::createXMLFile(void*, ScriptCallFrame& frame)
{
    const char* objectName = frame.arg(0).getString();
    const char* fileName = frame.arg(1).getString();
    const char* rootElement = frame.arg(2).getString();
    if (objectName == nullptr || fileName == nullptr || rootElement == nullptr) {
        return;
    }
    // Lives until a script deletes it.
    XMLConfigFile* file = XMLConfigFile::createNew(objectName, fileName, rootElement);
    if (file != nullptr) {
        frame.result(0).setInt(file->getId());
    }
}

void XMLConfigFileScriptFunctions::loadXMLFile(void*, ScriptCallFrame& frame)
{
    const char* objectName = frame.arg(0).getString();
    const char* fileName = frame.arg(1).getString();
    if (objectName == nullptr || fileName == nullptr) {
        return;
    }
    // An id also when the file did not load: that object holds no content.
    XMLConfigFile* file = new XMLConfigFile(fileName, objectName, true);
    frame.result(0).setInt(file->getId());
}
