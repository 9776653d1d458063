// The engine's Cg compiler context: compiles Cg source for a profile into an
// ARB assembly program and reports errors the way the device expects of it
// (the last error code, its text and the compiler's listing).
#pragma once

#include "platform/cg/CgProgram.h"
#include "platform/cg/CgTypes.h"

#include <string>
#include <vector>

class CgContext {
public:
    CgContext() = default;
    ~CgContext();
    CgContext(const CgContext&) = delete;
    CgContext& operator=(const CgContext&) = delete;

    // Compiles `source` for `profile` with `entry` as the entry function.
    // `arguments` is a null-terminated list (or null) of compiler options;
    // "MaxLocalParams=N" limits program.local registers. Returns null on
    // failure: getLastError tells why and getLastListing holds the
    // compiler's messages. The context owns the program until
    // destroyProgram (or its own destruction).
    CgProgram* createProgram(const char* source, CgProfile profile, const char* entry, const char* const* arguments);
    void destroyProgram(CgProgram* program);

    CgError getLastError() const { return lastError_; }
    const char* getLastErrorString() const { return getErrorString(lastError_); }
    // The listing of the last compilation, successful or not.
    const std::string& getLastListing() const { return lastListing_; }

    static const char* getErrorString(CgError error);
    static CgProfile getProfileByName(const std::string& name);
    static const char* getProfileName(CgProfile profile);

private:
    CgProgram* failWith(CgError error, const std::string& listing);

    std::vector<CgProgram*> programs_; // owned
    CgError lastError_ = CG_NO_ERROR;
    std::string lastListing_;
};
