// The Shapes section's precipitation definitions: a prototype shape holding
// the rain or snow geometry with its drop (and splash) material.
#include "scenefile/OxsLoader.h"

#include "base/log/Log.h"
#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/Material.h"
#include "scenegraph/Shape.h"
#include "scenegraph/effects/Precipitation.h"
#include "scenegraph/effects/PrecipitationDesc.h"
#include "scenefile/OxsAttributeUtil.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// Turns one precipitation element into a registered prototype shape. The drop material is resolved
// first, then a PrecipitationDesc is filled from the attributes, reversed ranges are repaired and
// the drop count is drawn from the loader's budget; only after that is the geometry built and the
// shape registered. The read helpers leave a field alone when its attribute is absent, so the
// descriptor's own defaults stand for whatever the element omits.
void readInt(const char** attributes, const char* name, int& field)
{
    if (const char* text = XmlAttributes::find(name, attributes))
        field = OxsAttributeUtil::toInt(text);
}

void readFloat(const char** attributes, const char* name, float& field)
{
    if (const char* text = XmlAttributes::find(name, attributes))
        StringUtil::parseFloat(text, field);
}

struct FloatField {
    const char* name;
    float PrecipitationDesc::*field;
};

// Pairs each attribute name with the member it fills, so one loop reads them all and another plain
// float needs only a row here. The splash sizes are kept out because they are read only when
// splashes are generated.
const FloatField DROP_FLOATS[] = {
    {"boundsWidth", &PrecipitationDesc::boundsWidth},
    {"boundsHeight", &PrecipitationDesc::boundsHeight},
    {"dropWidth", &PrecipitationDesc::dropWidth},
    {"dropHeight", &PrecipitationDesc::dropHeight},
    {"dropMinVelocity", &PrecipitationDesc::dropMinVelocity},
    {"dropMaxVelocity", &PrecipitationDesc::dropMaxVelocity},
    {"dropMinMass", &PrecipitationDesc::dropMinMass},
    {"dropMaxMass", &PrecipitationDesc::dropMaxMass},
};

} // namespace

void OxsLoader::startPrecipitation(OxsLoader& loader, const char** attributes)
{
    const char* name = XmlAttributes::find("name", attributes);
    Material* dropMaterial = loader.getMaterial(XmlAttributes::find("dropMaterial", attributes),
                                                XmlAttributes::find("dropMaterialId", attributes));
    // Both are required. Returning here, before the shape is allocated and the budget is touched,
    // means an incomplete element leaves no half-built prototype to release.
    if (!name || !dropMaterial)
        return;

    // The prototype's name is the one the format has always given it.
    Shape* prototype = new Shape("PrecipitationProtoype", nullptr);
    dropMaterial->addRef();
    prototype->addMaterial(dropMaterial);

    PrecipitationDesc desc;
    desc.name = name;
    // Read wide (strtoll saturates): the logged refusal shows the file's
    // own number, not one wrapped or saturated at 32 bits.
    if (const char* text = XmlAttributes::find("maxNumDrops", attributes))
        desc.maxNumDrops = static_cast<int>(Precipitation::limitMaxDrops(std::strtoll(text, nullptr, 10), name));
    readInt(attributes, "dropAtlasSize", desc.dropAtlasSize);
    for (const FloatField& row : DROP_FLOATS)
        readFloat(attributes, row.name, desc.*row.field);
    // Checked after both bounds are read, so a file that sets only one of them is compared with
    // the other's default. The upper bound wins: a minimum of 5 with a maximum of 3 becomes 3 and
    // 3, and loading goes on.
    if (desc.dropMaxVelocity < desc.dropMinVelocity) {
        desc.dropMinVelocity = desc.dropMaxVelocity;
        Log::getInstance() << "Error: dropMinVelocity is bigger than dropMaxVelocity\n";
    }
    if (desc.dropMaxMass < desc.dropMinMass) {
        desc.dropMinMass = desc.dropMaxMass;
        Log::getInstance() << "Error: dropMinMass is bigger than dropMaxMass\n";
    }

    Material* splashMaterial = loader.getMaterial(XmlAttributes::find("splashMaterial", attributes),
                                                  XmlAttributes::find("splashMaterialId", attributes));
    if (splashMaterial) {
        desc.generateSplashes = OxsAttributeUtil::isTrue(XmlAttributes::find("generateSplashes", attributes));
        // The splash material joins the prototype only when the flag is on as well, so it comes
        // second, after the drop material.
        if (desc.generateSplashes) {
            splashMaterial->addRef();
            prototype->addMaterial(splashMaterial);
            readFloat(attributes, "splashWidth", desc.splashWidth);
            readFloat(attributes, "splashHeight", desc.splashHeight);
            readInt(attributes, "splashAtlasSize", desc.splashAtlasSize);
        }
    }
    if (const char* text = XmlAttributes::find("windVelocity", attributes)) {
        // sscanf stops at the first component it cannot read and the rest stay 0: "2 1" gives a
        // wind of (2, 1, 0).
        float wind[3] = {0.0f, 0.0f, 0.0f};
        std::sscanf(text, "%f %f %f", &wind[0], &wind[1], &wind[2]);
        desc.windVelocity = Vector3(wind[0], wind[1], wind[2]);
    }
    desc.rotateWithCameraVelocity =
        OxsAttributeUtil::isTrue(XmlAttributes::find("rotateWithCameraVelocity", attributes));
    // Tested through isFalse, unlike the flag above, so a text that isFalse does not recognise
    // leaves the alignment on.
    desc.useVelocityAlignedBillboards =
        !OxsAttributeUtil::isFalse(XmlAttributes::find("useVelocityAlignedBillboards", attributes));

    // The instances share this geometry: the drops count once.
    desc.maxNumDrops = loader.takeEffectBudget(desc.maxNumDrops, name);
    // Must follow the budget call, so that the geometry is built with the granted number of drops
    // and not the requested one.
    prototype->setGeometry(new Precipitation(desc));
    prototype->setCullOverride(true);

    const char* shapeId = XmlAttributes::find("shapeId", attributes);
    loader.registerShape(prototype, shapeId ? OxsAttributeUtil::toInt(shapeId) : 0, name);
}
