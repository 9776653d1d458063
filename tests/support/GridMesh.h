// Hand-made navigation meshes for the tests: a grid of unit squares in the
// xz plane with some cells left out, and their packed payload.
#pragma once

#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationMeshUtil.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One square. neighbours[i] is the polygon across the edge from vertices[i] to the next corner, or
// -1 when there is none.
struct GridPolygon {
    std::vector<int32_t> vertices;
    std::vector<int32_t> neighbours;
    float value;
};

// width x depth cells; cell (x, z) spans [x, x + 1] x [z, z + 1]. Each
// square lists its corners (x, z), (x + 1, z), (x + 1, z + 1), (x, z + 1), so
// edge 0 faces -z, 1 faces +x, 2 faces +z and 3 faces -x.
struct GridMesh {
    // Numbers all cells before building polygons, because a square refers to neighbours that come
    // later. In a 2 x 1 grid without holes, cell 0 gets the neighbours -1, 1, -1, -1.
    GridMesh(int width, int depth, const std::set<std::pair<int, int>>& holes) : width_(width), depth_(depth)
    {
        // Corners number (width + 1) x (depth + 1), 6 for a 2 x 1 grid, including those only holes
        // touch. vertex() relies on this row order.
        for (int z = 0; z <= depth; ++z)
            for (int x = 0; x <= width; ++x)
                vertices.push_back(Vector3(float(x), 0.0f, float(z)));
        cellIndex.assign(size_t(width * depth), -1);
        // Holes keep -1 and use up no number: three cells with the middle one missing become 0,
        // -1, 1. The loop below visits cells in the same order, so a cell's number is its position
        // in polygons.
        for (int z = 0; z < depth; ++z)
            for (int x = 0; x < width; ++x)
                if (!holes.count({x, z}))
                    cellIndex[size_t(z * width + x)] = int(cellCount++);
        for (int z = 0; z < depth; ++z) {
            for (int x = 0; x < width; ++x) {
                if (cell(x, z) < 0)
                    continue;
                GridPolygon polygon;
                polygon.vertices = {vertex(x, z), vertex(x + 1, z), vertex(x + 1, z + 1), vertex(x, z + 1)};
                polygon.neighbours = {cell(x, z - 1), cell(x + 1, z), cell(x, z + 1), cell(x - 1, z)};
                polygon.value = float(x + z);
                polygons.push_back(polygon);
            }
        }
    }

    // A hole and a place outside the grid both give -1.
    int cell(int x, int z) const
    {
        if (x < 0 || z < 0 || x >= width_ || z >= depth_)
            return -1;
        return cellIndex[size_t(z * width_ + x)];
    }
    // A row has width + 1 corners: with width 2, corner (1, 1) is 1 * 3 + 1 = 4.
    int32_t vertex(int x, int z) const { return z * (width_ + 1) + x; }

    unsigned indexCount() const { return unsigned(polygons.size() * 4); }

    // The caller owns the mesh.
    NavigationMesh* build() const
    {
        NavigationMesh* mesh = new NavigationMesh(Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 0.5f,
                                                  unsigned(vertices.size()), unsigned(polygons.size()),
                                                  indexCount());
        for (const Vector3& v : vertices)
            mesh->addVertex(v.x, v.y, v.z);
        for (const GridPolygon& p : polygons)
            mesh->addPolygon(int(p.vertices.size()), p.vertices.data(), p.neighbours.data(), p.value);
        return mesh;
    }

    // Writes the same axes, 0.5 and counts that build() passes, so a change to one must be made in
    // the other.
    std::vector<uint8_t> payload() const
    {
        std::vector<uint8_t> bytes;
        putU32(bytes, NavigationMeshUtil::PAYLOAD_MAGIC);
        putU32(bytes, NavigationMeshUtil::PAYLOAD_VERSION);
        for (const Vector3& axis : {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)})
            putVector(bytes, axis);
        putFloat(bytes, 0.5f);
        putU32(bytes, uint32_t(vertices.size()));
        putU32(bytes, uint32_t(polygons.size()));
        putU32(bytes, indexCount());
        for (const Vector3& v : vertices)
            putVector(bytes, v);
        for (const GridPolygon& p : polygons) {
            putFloat(bytes, p.value);
            // This single count serves both lists that follow, so they must be equally long.
            putU32(bytes, uint32_t(p.vertices.size()));
            for (int32_t v : p.vertices)
                putU32(bytes, uint32_t(v));
            // A missing neighbour, -1, is written as four 0xff bytes.
            for (int32_t n : p.neighbours)
                putU32(bytes, uint32_t(n));
        }
        return bytes;
    }

    // Low byte first on any host: 0x01020304 becomes 04 03 02 01.
    static void putU32(std::vector<uint8_t>& bytes, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    }
    static void putFloat(std::vector<uint8_t>& bytes, float value)
    {
        uint32_t bits;
        // Copies the bit pattern, not the number: 0.5f becomes 0x3f000000.
        std::memcpy(&bits, &value, 4);
        putU32(bytes, bits);
    }
    static void putVector(std::vector<uint8_t>& bytes, const Vector3& v)
    {
        putFloat(bytes, v.x);
        putFloat(bytes, v.y);
        putFloat(bytes, v.z);
    }

    std::vector<Vector3> vertices;
    std::vector<GridPolygon> polygons;
    std::vector<int> cellIndex;
    unsigned cellCount = 0;

private:
    int width_;
    int depth_;
};
