// The pass-type rows materials read, built on first use.
#include "render/MaterialPassTable.h"

namespace {

// Keeps one process-wide table of pass rows that is filled lazily. The first get() runs the
// provider if one is set, else buildDefaultRows, and marks the table built; setProvider clears
// that mark. The rows are rewritten in place, so a pointer from an earlier get() sees the new
// values after the next one.
struct TableState {
    MaterialPassType rows[MaterialPassTable::PASS_TYPE_COUNT];
    MaterialPassTable::Provider provider = nullptr;
    bool built = false;
};

TableState& state()
{
    static TableState s;
    return s;
}

void setLighting(MaterialPassType& row, bool on)
{
    row.ambient = row.diffuse = row.specular = row.normalMapping = row.volumeFog = row.fog = on;
}

void setColorWrite(MaterialPassType& row, bool r, bool g, bool b, bool a)
{
    row.colorWrite[0] = r;
    row.colorWrite[1] = g;
    row.colorWrite[2] = b;
    row.colorWrite[3] = a;
}

} // namespace

void MaterialPassTable::buildDefaultRows(MaterialPassType rows[PASS_TYPE_COUNT], bool depthShadowFormat)
{
    // Resets each row first, so the code below only states where a pass differs from the member
    // defaults.
    for (int i = 0; i < PASS_TYPE_COUNT; ++i)
        rows[i] = MaterialPassType();

    // 0: depth only
    rows[0].mode = 2;
    setColorWrite(rows[0], false, false, false, false);
    rows[0].acceptsAlphaTested = true;
    setLighting(rows[0], false);
    // 1: all-lights marker
    rows[1].mode = 2;
    // 2: shadow generation with projective depth
    rows[2].mode = 2;
    if (depthShadowFormat)
        setColorWrite(rows[2], false, false, false, false);
    rows[2].acceptsAlphaTested = true;
    rows[2].depthVisualisation = true;
    rows[2].projectedDepthVisualisation = true;
    setLighting(rows[2], false);
    // 3: shadow generation with linear depth
    rows[3] = rows[2];
    // The copied row may have colour writes switched off, but linear depth is written as colour,
    // so all four go back on.
    setColorWrite(rows[3], true, true, true, true);
    rows[3].projectedDepthVisualisation = false;
    // 4: first light set
    rows[4].mode = 0;
    rows[4].acceptsAlphaTested = true;
    // 5: further light sets, added
    rows[5].mode = 1;
    rows[5].acceptsAlphaTested = true;
    // The first light set already contributed the ambient term; adding it per further set would
    // count it repeatedly.
    rows[5].ambient = false;
    // 6: refraction
    rows[6].mode = 2;
    setColorWrite(rows[6], false, false, false, true);
    rows[6].acceptsAlphaTested = true;
    rows[6].refractionOnly = true;
    setLighting(rows[6], false);
    // 7: transparent
    rows[7].mode = 0;
    rows[7].drawsBlended = true;
}

const MaterialPassType* MaterialPassTable::get()
{
    TableState& s = state();
    if (!s.built) {
        // The rows are not reset before a provider runs, so it has to set each field it relies on.
        if (s.provider)
            s.provider(s.rows);
        else
            buildDefaultRows(s.rows, true);
        s.built = true;
    }
    return s.rows;
}

void MaterialPassTable::setProvider(Provider provider)
{
    state().provider = provider;
    state().built = false;
}
