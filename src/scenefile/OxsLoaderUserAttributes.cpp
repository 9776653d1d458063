// The UserAttributes section: typed values attached to nodes of the scene,
// among them the onCreate callbacks run after the load.
#include "scenefile/OxsLoader.h"

#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/UserAttribute.h"
#include "scenefile/OxsAttributeUtil.h"

#include <cstring>

// Attaches typed values to scene nodes in two steps: startUserAttribute picks the node and keeps
// it in userAttributeTarget_, and each startAttribute after it stores one value there. The target
// is cleared first, so when no node is found the attributes that follow are skipped instead of
// landing on the previous node. The nodes must be registered with the loader before this runs.
void OxsLoader::startUserAttribute(OxsLoader& loader, const char** attributes)
{
    loader.userAttributeTarget_ = nullptr;
    // nodeId takes precedence over id, and id over name. The choice depends on which attribute is
    // present, so a nodeId that finds nothing does not fall back to the name.
    if (const char* nodeId = XmlAttributes::find("nodeId", attributes)) {
        loader.userAttributeTarget_ = loader.findNodeById(OxsAttributeUtil::toInt(nodeId));
    } else if (const char* id = XmlAttributes::find("id", attributes)) {
        const int key = OxsAttributeUtil::toInt(id);
        loader.userAttributeTarget_ = loader.findNodeById(key);
        // An id is tried as a node id first and as a user-attribute id second, so the node id wins
        // where both exist.
        if (!loader.userAttributeTarget_)
            loader.userAttributeTarget_ = loader.findUserAttributeNode(key);
    } else if (const char* name = XmlAttributes::find("name", attributes)) {
        loader.userAttributeTarget_ = loader.findNodeByName(name);
    }
}

void OxsLoader::startAttribute(OxsLoader& loader, const char** attributes)
{
    TransformGroup* target = loader.userAttributeTarget_;
    const char* name = XmlAttributes::find("name", attributes);
    const char* typeText = XmlAttributes::find("type", attributes);
    const char* value = XmlAttributes::find("value", attributes);
    if (!target || !name || !typeText || !value)
        return;

    // A type text that matches none of the names below keeps this value, and its text is stored
    // unparsed.
    int type = UserAttribute::TYPE_STRING;
    if (std::strcmp(typeText, "boolean") == 0)
        type = UserAttribute::TYPE_BOOLEAN;
    else if (std::strcmp(typeText, "integer") == 0)
        type = UserAttribute::TYPE_INTEGER;
    else if (std::strcmp(typeText, "float") == 0)
        type = UserAttribute::TYPE_FLOAT;
    else if (std::strcmp(typeText, "scriptCallback") == 0)
        type = UserAttribute::TYPE_SCRIPT_CALLBACK;

    UserAttribute* attribute = target->getUserAttributes().findOrCreate(name, type);
    switch (type) {
    case UserAttribute::TYPE_BOOLEAN:
        // Only the exact text "true" counts; "1" is stored as false.
        attribute->setBool(std::strcmp(value, "true") == 0);
        break;
    case UserAttribute::TYPE_INTEGER:
        attribute->setInt(OxsAttributeUtil::toInt(value));
        break;
    case UserAttribute::TYPE_FLOAT: {
        float number = 0.0f;
        StringUtil::parseFloat(value, number);
        attribute->setFloat(number);
        break;
    }
    case UserAttribute::TYPE_SCRIPT_CALLBACK:
        attribute->setScriptCallback(value);
        // Other callback names are stored on the node without queuing it.
        if (std::strcmp(name, "onCreate") == 0)
            loader.addOnCreate(target);
        break;
    default:
        attribute->setString(value);
        break;
    }
}
