// What the script query reports share: the node's entity id and the release
// of the target reference.
#pragma once

class RawTransformGroup;

class ScriptingReportUtil {
public:
    // The node's entity id, 0 for no node.
    static int getNodeId(RawTransformGroup* node);
    // Gives a reference box back to the script system (or frees the box when
    // the system that held it is gone) and nulls the pointer.
    static void releaseReference(int*& reference);
};
