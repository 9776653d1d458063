// The Shapes section's curve definitions: control points in order, made into
// a cubic spline and the geometry that shows it.
#include "scenefile/OxsLoader.h"

#include "base/util/StringUtil.h"
#include "base/util/XmlAttributes.h"
#include "render/MaterialManager.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/CubicSpline.h"
#include "scenegraph/geometry/SplineGeometry.h"
#include "scenefile/OxsAttributeUtil.h"
#include "scenefile/OxsLoaderBuilders.h"

#include <cstring>

// The curve lives in curve_ between its start and end handlers, and the point handler appends to
// it in document order. A curve without a name attribute keeps the builder's default name.
void OxsLoader::startNurbsCurve(OxsLoader& loader, const char** attributes)
{
    loader.curve_.reset(new CurveBuilder());
    CurveBuilder& curve = *loader.curve_;
    if (const char* name = XmlAttributes::find("name", attributes))
        curve.name = name;
    curve.shapeId = OxsAttributeUtil::toInt(XmlAttributes::find("shapeId", attributes));
    const char* form = XmlAttributes::find("form", attributes);
    // Only exactly "open" opens the curve; a missing or different form leaves it closed.
    curve.closed = !form || std::strcmp(form, "open") != 0;
}

void OxsLoader::startCurvePoint(OxsLoader& loader, const char** attributes)
{
    const char* text = XmlAttributes::find("c", attributes);
    if (!loader.curve_ || !text)
        return;
    // Components that are not parsed stay 0.
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    StringUtil::parseFloats(text, xyz, 3);
    loader.curve_->points.emplace_back(xyz[0], xyz[1], xyz[2]);
}

void OxsLoader::endNurbsCurve(OxsLoader& loader)
{
    // Moving the builder out closes the curve on every path, so stray points after it are ignored.
    // With fewer than two points nothing is registered.
    std::unique_ptr<CurveBuilder> curve = std::move(loader.curve_);
    if (!curve || curve->points.size() < 2)
        return;
    CubicSpline* spline =
        new CubicSpline(static_cast<unsigned>(curve->points.size()), curve->points.data(), curve->closed);
    SplineGeometry* geometry = new SplineGeometry(spline, curve->name);
    Shape* prototype = new Shape(curve->name, geometry);
    MaterialManager& materials = MaterialManager::getInstance();
    // Each sub-geometry gets a material entry, so the prototype has as many materials as
    // sub-geometries.
    for (unsigned i = 0; i < geometry->getNumOfSubGeometries(); ++i)
        prototype->addMaterial(materials.getDefaultMaterial());
    loader.registerShape(prototype, curve->shapeId, curve->name);
}
