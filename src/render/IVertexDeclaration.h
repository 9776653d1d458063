// A vertex layout over up to four streams.
#pragma once

class IVertexDeclaration {
public:
    virtual ~IVertexDeclaration() {}
    virtual int getStride(unsigned stream) = 0; // 0 for a stream outside the layout
    virtual unsigned getNumStreams() = 0;
};
