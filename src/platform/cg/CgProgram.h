// One compiled program: the listing, the ARB text and the leaf parameters,
// kept until its context destroys it.
#pragma once

#include "platform/cg/CgParameterTable.h"
#include "platform/cg/CgTypes.h"

#include <string>
#include <vector>

class CgProgram {
public:
    CgProfile getProfile() const { return profile_; }
    const std::string& getEntry() const { return entry_; }
    const std::string& getListing() const { return listing_; }
    // "!!ARBvp1.0 ..." or "!!ARBfp1.0 ...", ready for glProgramStringARB.
    const std::string& getProgramString() const { return programString_; }

    // Leaf parameters: uniforms in declaration order, samplers, varyings.
    int getLeafParameterCount() const { return static_cast<int>(table_.parameters().size()); }
    const CgParameter& getLeafParameter(int index) const { return table_.parameters()[index]; }
    const CgParameter* findLeafParameter(const std::string& name) const;

    // The SPIR-V the front end produced and the flattened module the back
    // end read; kept for tools and for checking the back end against
    // another translator.
    const std::vector<unsigned int>& getFrontEndSpirv() const { return frontEndSpirv_; }
    const std::vector<unsigned int>& getFlattenedSpirv() const { return flattenedSpirv_; }

private:
    friend class CgContext;
    CgProgram() = default;

    CgProfile profile_ = CG_PROFILE_UNKNOWN;
    std::string entry_;
    std::string listing_;
    std::string programString_;
    CgParameterTable table_;
    std::vector<unsigned int> frontEndSpirv_;
    std::vector<unsigned int> flattenedSpirv_;
};
