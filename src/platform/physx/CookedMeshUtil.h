// The stream form of cooked meshes: a tag, a version, the counts, the data
// and a checksum of the data. Readers check every count against limits and
// against the bytes left in the stream before allocating, and the checksum
// after reading, so a stream that is not ours, was cut short or was damaged
// is refused, not trusted.
#pragma once

#include "platform/physx/NxStream.h"

#include <vector>

class CookedMeshUtil {
public:
    static const NxU32 convexTag = 0x58564F43;   // "COVX"
    static const NxU32 triangleTag = 0x49525443; // "CTRI"
    static const NxU32 version = 1;
    static const NxU32 maxConvexPoints = 65536;
    static const NxU32 maxMeshVertices = 1u << 24;
    static const NxU32 maxMeshTriangles = 1u << 24;

    // Convex: the points the hull is built from (xyz floats).
    static void writeConvex(NxStream& stream, const std::vector<float>& points);
    static bool readConvex(const NxStream& stream, std::vector<float>& points);

    // Triangles: xyz floats, index triples, optional per-triangle materials.
    static void writeTriangles(NxStream& stream, const std::vector<float>& vertices, const std::vector<NxU32>& triangles,
                               const std::vector<NxU16>& materials);
    static bool readTriangles(const NxStream& stream, std::vector<float>& vertices, std::vector<NxU32>& triangles,
                              std::vector<NxU16>& materials);
};
