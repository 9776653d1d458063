// Programs declaring samplers one to a line, some as arrays, some as struct
// members: judged by their count alone. Up to 32 every sampler gets a unit
// of its own below 32; past 32 the program is refused at the line of the
// declaration that holds the 33rd sampler in source order.
#include "platform/cg/CgContext.h"
#include "support/gen/CgGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <set>
#include <string>

RC_GTEST_PROP(CgSamplerUnitsGenerated, SamplersPastThirtyTwoAreRefusedAtTheLineOfTheThirtyThirdOracleTheirCount, ())
{
    // Drawn evenly whatever the size, so that many programs pass 32.
    const int declarations = CgGen::pick(1, 24);
    std::string source = "struct Pair { sampler2D a; sampler2D b; };\n";
    int line = 1;
    int total = 0;
    int refusedLine = 0;
    std::string firstName;
    for (int i = 0; i < declarations; ++i) {
        const int kind = CgGen::pick(0, 3);
        const int count = kind == 0 ? 1 : kind == 1 ? CgGen::pick(1, 12) : 2;
        const std::string name = "s" + std::to_string(i);
        if (kind == 0)
            source += "uniform sampler2D " + name + ";\n";
        else if (kind == 1)
            source += "uniform sampler2D " + name + "[" + std::to_string(count) + "];\n";
        else
            source += "uniform Pair " + name + ";\n";
        ++line;
        if (i == 0)
            firstName = kind == 0 ? name : kind == 1 ? name + "[0]" : name + ".a";
        if (total <= 32 && total + count > 32)
            refusedLine = line;
        total += count;
    }
    source += "float4 main_fp(float2 uv : TEXCOORD0) : COLOR { return tex2D(" + firstName + ", uv); }\n";

    RC_TAG(total > 32 ? "past 32" : "within 32");
    CgContext context;
    CgProgram* program = context.createProgram(source.c_str(), CG_PROFILE_ARBFP1, "main_fp", nullptr);
    if (total <= 32) {
        RC_ASSERT(program != nullptr);
        std::set<int> units;
        for (int i = 0; i < program->getLeafParameterCount(); ++i) {
            const CgParameter& p = program->getLeafParameter(i);
            if (p.resource != CG_RESOURCE_TEXUNIT)
                continue;
            RC_ASSERT(p.resourceIndex >= 0);
            RC_ASSERT(p.resourceIndex < 32);
            RC_ASSERT(units.insert(p.resourceIndex).second);
        }
        RC_ASSERT(static_cast<int>(units.size()) == total);
    } else {
        RC_ASSERT(program == nullptr);
        const std::string expected =
            "(" + std::to_string(refusedLine) + ") : error: the samplers need more than 32 texture units";
        RC_ASSERT(context.getLastListing().find(expected) != std::string::npos);
    }
}
