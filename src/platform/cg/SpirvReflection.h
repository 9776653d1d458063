// What a module says about its ids: names, decorations, semantic strings,
// types and constants, gathered once for the parameter table and the back
// end.
#pragma once

#include "platform/cg/SpirvModule.h"

#include <map>
#include <string>
#include <vector>

class SpirvReflection {
public:
    explicit SpirvReflection(const SpirvModule& module);

    const SpirvInstruction* definition(uint32_t id) const;
    std::string name(uint32_t id) const;
    std::string memberName(uint32_t type, uint32_t member) const;
    // The first operand of a decoration, or `fallback` when it is absent.
    uint32_t decoration(uint32_t id, uint32_t decoration, uint32_t fallback) const;
    bool hasDecoration(uint32_t id, uint32_t decoration) const;
    uint32_t memberDecoration(uint32_t type, uint32_t member, uint32_t decoration, uint32_t fallback) const;
    // The semantic string of a varying as it binds: for an element the
    // front end split out of an array member, the element's own ("TEXCOORD3"
    // for "In.t[2]" of a member at TEXCOORD1).
    std::string semantic(uint32_t id) const;

    // Type helpers. A vector's or scalar's component count; a matrix's
    // column count; the element or member type.
    uint32_t opcodeOf(uint32_t type) const;
    uint32_t componentCount(uint32_t type) const;
    uint32_t arrayLength(uint32_t type) const;
    uint32_t pointee(uint32_t pointerType) const;
    uint32_t storageClassOf(uint32_t pointerType) const;
    bool isOpaque(uint32_t type) const;

    uint32_t glslStd450() const { return glslStd450_; }

private:
    std::map<uint32_t, const SpirvInstruction*> definitions_;
    std::map<uint32_t, std::string> names_;
    std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames_;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> decorations_;
    std::map<std::pair<uint32_t, uint64_t>, std::vector<uint32_t>> memberDecorations_;
    std::map<uint32_t, std::string> semantics_;
    uint32_t glslStd450_ = 0;
};
