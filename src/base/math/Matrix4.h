// A 4x4 float matrix, column-major (element = column * 4 + row), acting on
// column vectors: columns 0-2 are the images of the local axes, elements
// 12-14 the translation. A product A*B applied to a point means B first.
#pragma once

struct Matrix4 {
    float m[16];

    // The identity, so that a fresh matrix already holds an affine bottom row.
    Matrix4()
        : m{1.0f, 0.0f, 0.0f, 0.0f,
            0.0f, 1.0f, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f} {}

    // Sixteen floats in the same column-major order.
    explicit Matrix4(const float* elements)
    {
        for (int i = 0; i < 16; ++i) {
            m[i] = elements[i];
        }
    }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    float* data() { return m; }
    const float* data() const { return m; }

    // Element by (row, column).
    float& at(int row, int column) { return m[column * 4 + row]; }
    float at(int row, int column) const { return m[column * 4 + row]; }
};

static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen packed floats");
