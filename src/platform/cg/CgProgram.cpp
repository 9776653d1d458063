// Parameter lookup of a compiled program.
#include "platform/cg/CgProgram.h"

const CgParameter* CgProgram::findLeafParameter(const std::string& name) const
{
    for (const CgParameter& p : table_.parameters())
        if (p.name == name)
            return &p;
    return nullptr;
}
