// Turns a face set (one vertex per corner) into MeshData: optional
// per-corner tangents, welding of corners that agree within a tolerance,
// and grouping of the triangles into one subset per material.
#pragma once

class MeshData;
struct WeldData;
struct WeldVertex;

class MeshWeld {
public:
    // Components closer than this compare equal.
    static constexpr float TOLERANCE = 0.0001f;

    // Empties the vertex and triangle lists.
    static void clear(WeldData& data);
    // Gives every triangle three vertices of its own: triangle t uses
    // 3t, 3t + 1 and 3t + 2. An index outside the vertex list becomes a
    // zeroed vertex.
    static void expandTriangles(WeldData& data);
    // Per-vertex tangents from the positions, normals and texture set 0.
    static void computeTangents(WeldData& data);
    // Merges vertices that compare equal (colour is not compared; the
    // lowest-numbered of a group survives) and renumbers the triangles.
    static void weldVertices(WeldData& data);
    // A new MeshData (owned by the caller) with one subset per used subset
    // id in ascending order; bone weights are normalised to sum 1 in the
    // records too. Triangles naming a vertex outside the list are dropped.
    static MeshData* buildMeshData(WeldData& data);

    // -1, 0 or 1: the welding order of two vertex records.
    static int compare(const WeldVertex& a, const WeldVertex& b);
};
