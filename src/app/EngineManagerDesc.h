// The record the application fills for EngineManager::init.
#pragma once

#include <string>

class XMLConfigFile;

struct EngineManagerDesc {
    XMLConfigFile* configFile = nullptr;  // not owned
    std::string appBasePath;              // folder of the data archives
    std::string userProfileAppPath;
    std::string commandLine;
    std::string applicationName;
    bool loadFoundationScripts = true;
    bool autoGpuPerformanceClass = true;
    int gpuPerformanceClass = 1;
    std::string performanceReferenceFile = "shared/scalability/performanceReference.xml";
    std::string defaultFontFile = "shared/font/defaultFont.xml";
    bool saveCompiledScripts = false;
};
