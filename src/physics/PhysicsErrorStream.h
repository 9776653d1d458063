// Where the physics SDK's errors, warnings, asserts and prints go: the log.
// Called on the SDK's threads as well as the main thread; it only writes to
// the log.
#pragma once

#include "platform/physx/NxUserOutputStream.h"

#include <string>

class PhysicsErrorStream : public NxUserOutputStream {
public:
    PhysicsErrorStream(bool reportInfoMessages, bool reportWarnings)
        : reportInfoMessages_(reportInfoMessages), reportWarnings_(reportWarnings)
    {
    }

    void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
    // Logs the violation and answers "go on".
    NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;

    // The label of an error code, null for info or warning messages that are
    // switched off (nothing is logged for them).
    const char* getLabel(int code) const;

    bool reportInfoMessages_;
    bool reportWarnings_;
};
