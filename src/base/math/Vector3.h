// A point or direction in 3D: three floats padded to four, so that arrays of
// vectors have a 16-byte stride and records embedding one stay aligned.
#pragma once

struct Vector3 {
    float x;
    float y;
    float z;
    // Never read: it only gives the record its 16-byte size.
    float pad_;

    Vector3() : x(0.0f), y(0.0f), z(0.0f), pad_(0.0f) {}
    Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz), pad_(0.0f) {}

    // Component 0, 1 or 2; any other index gives z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }

    // Exact component equality (the padding is ignored).
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 cross(const Vector3& o) const {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    float lengthSquared() const { return x * x + y * y + z * z; }
};

static_assert(sizeof(Vector3) == 16, "Vector3 occupies four floats");
