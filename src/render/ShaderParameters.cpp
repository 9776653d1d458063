// Parameter blocks: value and texture slots that grow on demand.
#include "render/ShaderParameters.h"

#include "render/ShaderParameterTable.h"

#include <algorithm>

namespace {

// Collects values for a program's parameters in numbered slots and marks each slot written, so
// that untouched slots can be told apart when the block is applied. The by-name setters turn a
// name into an index through the program's table and hand over to the by-index setters, whose
// single forms are arrays of one. Values and textures live in separate vectors, so the same index
// can be in use in both. The vectors grow to the highest slot asked for and are not cut back.
template <typename Slot>
void ensureSlots(std::vector<Slot>& slots, size_t count)
{
    if (slots.size() < count)
        slots.resize(count);
}

} // namespace

ShaderParameters::ShaderParameters(const ShaderParameterTable& indices, const std::vector<std::string>& textureNames,
                                   bool transposeMatrices)
    : indices_(indices), textureNames_(textureNames), transposeMatrices_(transposeMatrices)
{
}

// A negative index is what a failed name lookup gives; it names no slot.

void ShaderParameters::setFloat4Array(int index, const float* v, unsigned count)
{
    if (index < 0)
        return;
    const size_t first = size_t(index);
    // Slots passed over by the growth keep isSet false: a first write at index 5 makes six slots
    // and marks only the last.
    ensureSlots(values_, first + count);
    for (unsigned i = 0; i < count; ++i) {
        ValueSlot& slot = values_[first + i];
        std::copy(v + 4 * i, v + 4 * i + 4, slot.values);
        slot.isSet = true;
    }
}

void ShaderParameters::setFloat4(int index, const float v[4]) { setFloat4Array(index, v, 1); }

// Does not grow the vector, so the caller must already have made room for slot to slot + 3. With
// transposing, target k takes every fourth float starting at k, so k = 1 gets m[1], m[5], m[9] and
// m[13]; without it, k = 1 gets m[4] to m[7].
void ShaderParameters::writeMatrix(unsigned slot, const float* m)
{
    for (unsigned k = 0; k < 4; ++k) {
        ValueSlot& target = values_[slot + k];
        for (unsigned j = 0; j < 4; ++j)
            target.values[j] = transposeMatrices_ ? m[4 * j + k] : m[4 * k + j];
        target.isSet = true;
    }
}

void ShaderParameters::setMatrix(int index, const Matrix4& m) { setMatrixArray(index, &m, 1); }

void ShaderParameters::setMatrixArray(int index, const Matrix4* m, unsigned count)
{
    if (index < 0)
        return;
    // Each matrix takes four slots: two matrices at index 8 fill slots 8 to 15, so the vector must
    // hold 16.
    ensureSlots(values_, size_t(index) + 4 * size_t(count));
    for (unsigned i = 0; i < count; ++i)
        writeMatrix(unsigned(index) + 4 * i, m[i].data());
}

void ShaderParameters::setTextureArray(int index, const unsigned* t, unsigned count)
{
    if (index < 0)
        return;
    const size_t first = size_t(index);
    ensureSlots(textures_, first + count);
    for (unsigned i = 0; i < count; ++i) {
        TextureSlot& slot = textures_[first + i];
        std::copy(t + 4 * i, t + 4 * i + 4, slot.words);
        slot.isSet = true;
    }
}

void ShaderParameters::setTexture(int index, const unsigned t[4]) { setTextureArray(index, t, 1); }

// Returns the index it found, or -1 with nothing written. A caller can keep the index and use
// setFloat4 later without hashing the name again.
int ShaderParameters::setFloat4ByName(const char* name, const float v[4])
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setFloat4(index, v);
    return index;
}

int ShaderParameters::setFloat4ArrayByName(const char* name, const float* v, unsigned count)
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setFloat4Array(index, v, count);
    return index;
}

int ShaderParameters::setMatrixByName(const char* name, const Matrix4& m)
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setMatrix(index, m);
    return index;
}

int ShaderParameters::setMatrixArrayByName(const char* name, const Matrix4* m, unsigned count)
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setMatrixArray(index, m, count);
    return index;
}

// Textures are looked up in the parameter table too: the sampler list only
// names the samplers, it carries no indices.
int ShaderParameters::setTextureByName(const char* name, const unsigned t[4])
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setTexture(index, t);
    return index;
}

int ShaderParameters::setTextureArrayByName(const char* name, const unsigned* t, unsigned count)
{
    int index = getParameterIndex(name);
    if (index >= 0)
        setTextureArray(index, t, count);
    return index;
}

int ShaderParameters::getParameterIndex(const char* name) { return name ? indices_.find(name) : -1; }

// Appends to what the caller's list already holds, in the table's order of first entry.
void ShaderParameters::getParameterNames(std::vector<std::pair<std::string, int>>& out)
{
    out.reserve(out.size() + indices_.size());
    out.insert(out.end(), indices_.entries().begin(), indices_.entries().end());
}

void ShaderParameters::getTextureNames(std::vector<std::string>& out)
{
    out.reserve(out.size() + textureNames_.size());
    out.insert(out.end(), textureNames_.begin(), textureNames_.end());
}
