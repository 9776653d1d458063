// The vertex layout a caller describes: which element lives in which of up
// to four streams and in what form. A fresh record has one stream and no
// element.
#pragma once

#include "render/RenderTypes.h"

struct VertexDeclarationDesc {
    struct Element {
        int type = VET_NONE; // VertexElementType
        int stream = 0;      // at or above numStreams counts as the last stream
    };
    struct GenericElement {
        int type = VET_NONE;
        int attributeIndex = -1;
        int stream = 0;
    };

    int numStreams = 1;
    Element position;
    Element blendWeights;   // generic attribute 1
    Element normal;
    Element color;
    Element secondaryColor;
    Element blendIndices;   // generic attribute 7
    Element texCoord[4];    // a set counts only when every lower set is present
    Element tangent;        // generic attribute 14
    Element binormal;       // generic attribute 15
    GenericElement generic[4]; // one counts only when every earlier one is present
};
