// The methods of the Stream script class: fields appended to the outgoing
// bit stream and read from the incoming one. Called on any other object
// they do nothing.
#pragma once

struct ScriptCallFrame;

class StreamScriptFunctions {
public:
    static void writeTimestamp(void* object, ScriptCallFrame& frame);
    static void writeBool(void* object, ScriptCallFrame& frame);
    // Serves both streamWriteInt8 and streamWriteUInt8: the low 8 bits.
    static void writeInt8(void* object, ScriptCallFrame& frame);
    static void writeInt16(void* object, ScriptCallFrame& frame);
    static void writeInt32(void* object, ScriptCallFrame& frame);
    static void writeIntN(void* object, ScriptCallFrame& frame);
    static void writeFloat32(void* object, ScriptCallFrame& frame);
    static void writeString(void* object, ScriptCallFrame& frame);
    static void readBool(void* object, ScriptCallFrame& frame);
    static void readInt8(void* object, ScriptCallFrame& frame);
    static void readUInt8(void* object, ScriptCallFrame& frame);
    static void readInt16(void* object, ScriptCallFrame& frame);
    static void readInt32(void* object, ScriptCallFrame& frame);
    static void readIntN(void* object, ScriptCallFrame& frame);
    static void readFloat32(void* object, ScriptCallFrame& frame);
    static void readString(void* object, ScriptCallFrame& frame);
    static void getNumOfUnreadBits(void* object, ScriptCallFrame& frame);
    static void getReadOffset(void* object, ScriptCallFrame& frame);
    static void setReadOffset(void* object, ScriptCallFrame& frame);
};
