// The global script functions not tied to a subsystem or a script class:
// bit operations, logging, running script files, HTTP, MD5, directory
// listing and script timers. Each is a native function of the dispatch.
#pragma once

struct ScriptCallFrame;

class GeneralScriptFunctions {
public:
    static void bitAnd(void* object, ScriptCallFrame& frame);
    static void print(void* object, ScriptCallFrame& frame);
    static void source(void* object, ScriptCallFrame& frame);
    static void printCallstack(void* object, ScriptCallFrame& frame);
    static void httpGet(void* object, ScriptCallFrame& frame);
    static void getMD5(void* object, ScriptCallFrame& frame);
    static void getFiles(void* object, ScriptCallFrame& frame);
    static void addTimer(void* object, ScriptCallFrame& frame);
    static void removeTimer(void* object, ScriptCallFrame& frame);
    static void setTimerTime(void* object, ScriptCallFrame& frame);
};
