// The TransformGroup script methods of wheel shapes: creating a wheel on a
// vehicle body, driving and steering it, its tire functions and the reads
// of its axle speed, ground contact and position.
#pragma once

struct ScriptCallFrame;

class VehicleScriptFunctions {
public:
    static void createWheelShape(void* object, ScriptCallFrame& frame);
    static void setWheelShapeProps(void* object, ScriptCallFrame& frame);
    static void setWheelShapeTireFunction(void* object, ScriptCallFrame& frame);
    static void getWheelShapeAxleSpeed(void* object, ScriptCallFrame& frame);
    static void getWheelShapeContactPoint(void* object, ScriptCallFrame& frame);
    static void getWheelShapePosition(void* object, ScriptCallFrame& frame);

    // Adds the rows to class TransformGroup; call before the classes are built.
    static void extendScriptApi();
};
