// The Properties and XMLConfigFile script methods (values read and written
// by key, saving) and the two globals that make XML configuration objects.
#pragma once

struct ScriptCallFrame;

class XMLConfigFileScriptFunctions {
public:
    static void getXMLInt(void* object, ScriptCallFrame& frame);
    static void getXMLFloat(void* object, ScriptCallFrame& frame);
    static void getXMLBool(void* object, ScriptCallFrame& frame);
    static void getXMLString(void* object, ScriptCallFrame& frame);
    static void setXMLInt(void* object, ScriptCallFrame& frame);
    static void setXMLFloat(void* object, ScriptCallFrame& frame);
    static void setXMLBool(void* object, ScriptCallFrame& frame);
    static void setXMLString(void* object, ScriptCallFrame& frame);
    static void hasXMLProperty(void* object, ScriptCallFrame& frame);
    static void saveXMLFile(void* object, ScriptCallFrame& frame);
    static void createXMLFile(void* object, ScriptCallFrame& frame);
    static void loadXMLFile(void* object, ScriptCallFrame& frame);
};
