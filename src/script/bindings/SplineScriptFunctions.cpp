// The spline script functions.
#include "script/bindings/SplineScriptFunctions.h"

#include "base/math/MathUtil.h"
#include "base/util/Entity.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/CubicSpline.h"
#include "scenegraph/geometry/SplineGeometry.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptEntityUtil.h"

namespace {

// The shape an id names when its geometry is a spline geometry holding a
// spline; the spline through spline.
Shape* findSplineShape(const ScriptValue& id, const Spline*& spline, const char* caller)
{
    // Cleared first so that each early return leaves it null. getSplineLength and getSplineNumOfCV
    // ignore the returned shape and test only this pointer.
    spline = nullptr;
    if (!id.isNumber())
        return nullptr;
    Entity* entity = ScriptEntityUtil::findEntity(id.getInt(), caller);
    // The id comes from a script and may name any entity, so the kind bits have to be tested
    // before the static cast. The geometry below gets the same treatment.
    if (!entity || !(entity->getKindBits() & EntityKind::SHAPE))
        return nullptr;
    Shape* shape = static_cast<Shape*>(entity);
    Geometry* geometry = shape->getGeometry();
    if (!geometry || !(geometry->getKindBits() & EntityKind::SPLINE_GEOMETRY))
        return nullptr;
    spline = static_cast<SplineGeometry*>(geometry)->getSpline();
    // The shape and the spline are either both set or both null, so callers need to test only one
    // of them.
    return spline ? shape : nullptr;
}

// Writes x, y and z as three separate results, matching the three floats that the vector rows of
// the table declare.
void resultVector(ScriptCallFrame& frame, const Vector3& v)
{
    frame.result(0).setFloat(v.x);
    frame.result(1).setFloat(v.y);
    frame.result(2).setFloat(v.z);
}

// The argument types stand in the order in which the functions read frame.arg, so a change to one
// side has to be made on the other too.
const MethodTable functions = {
    Method("getSplinePosition", &SplineScriptFunctions::getSplinePosition, {SV_INT, SV_FLOAT},
           {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getSplineOrientation", &SplineScriptFunctions::getSplineOrientation,
           {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getSplineDirection", &SplineScriptFunctions::getSplineDirection, {SV_INT, SV_FLOAT},
           {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getSplineLength", &SplineScriptFunctions::getSplineLength, {SV_INT}, {SV_FLOAT}),
    Method("getSplineNumOfCV", &SplineScriptFunctions::getSplineNumOfCV, {SV_INT}, {SV_INT}),
    Method("getSplineCV", &SplineScriptFunctions::getSplineCV, {SV_INT, SV_INT}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
};

} // namespace

void SplineScriptFunctions::extendScriptApi()
{
    ScriptApi::addGlobalFunctions(&functions);
}

void SplineScriptFunctions::getSplinePosition(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    Shape* shape = findSplineShape(frame.arg(0), spline, "getSplinePosition");
    // An id that names no spline shape leaves the results unwritten, unlike the length and count
    // getters, which then write 0.
    if (!shape)
        return;
    Vector3 local;
    // The spline is evaluated in the shape's local space; the world matrix then places the point
    // where the shape stands.
    spline->evaluate(frame.arg(1).getFloat(), local);
    Vector3 world;
    MathUtil::transformPoint(shape->getWorldMatrix(), local, world);
    resultVector(frame, world);
}

void SplineScriptFunctions::getSplineOrientation(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    Shape* shape = findSplineShape(frame.arg(0), spline, "getSplineOrientation");
    if (!shape)
        return;
    // The up vector follows the id and the spline parameter, so it takes arguments 2 to 4.
    const Vector3 up(frame.arg(2).getFloat(), frame.arg(3).getFloat(), frame.arg(4).getFloat());
    Vector3 angles;
    // The world matrix goes into the calculation, so the angles are passed on without a further
    // transform.
    Spline::getOrientation(shape->getWorldMatrix(), *spline, frame.arg(1).getFloat(), up, angles);
    resultVector(frame, angles);
}

void SplineScriptFunctions::getSplineDirection(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    Shape* shape = findSplineShape(frame.arg(0), spline, "getSplineDirection");
    if (!shape)
        return;
    Vector3 direction;
    // Takes the spline first and the matrix second, the reverse of getOrientation above. Here too
    // the result is passed on as it comes.
    Spline::getDirection(*spline, shape->getWorldMatrix(), frame.arg(1).getFloat(), direction);
    resultVector(frame, direction);
}

void SplineScriptFunctions::getSplineLength(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    findSplineShape(frame.arg(0), spline, "getSplineLength");
    // The length is the spline's own: the shape's world matrix is not applied here, although
    // getSplinePosition does apply it.
    frame.result(0).setFloat(spline ? spline->getTotalLength() : 0.0f);
}

void SplineScriptFunctions::getSplineNumOfCV(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    findSplineShape(frame.arg(0), spline, "getSplineNumOfCV");
    // Also the upper bound for getSplineCV: a count of 4 means that indices 0 to 3 are valid.
    frame.result(0).setInt(spline ? int32_t(spline->getCount()) : 0);
}

void SplineScriptFunctions::getSplineCV(void*, ScriptCallFrame& frame)
{
    const Spline* spline;
    Shape* shape = findSplineShape(frame.arg(0), spline, "getSplineCV");
    // Compared unsigned, so a negative index is out of range too.
    const unsigned index = unsigned(frame.arg(1).getInt());
    // The shape is tested first because the spline is null whenever the shape is. With 4 points,
    // index 3 passes, while 4 and -1, which becomes 4294967295, return without results.
    if (!shape || index >= spline->getCount())
        return;
    Vector3 world;
    // The stored point is local to the shape, so it is moved to world space like the result of
    // getSplinePosition.
    MathUtil::transformPoint(shape->getWorldMatrix(), spline->getPoint(index), world);
    resultVector(frame, world);
}
