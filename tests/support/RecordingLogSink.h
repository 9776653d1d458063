// A log sink that keeps every piece it receives, registered for its lifetime.
#pragma once

#include "base/log/ILogSink.h"

#include <string>
#include <vector>

class RecordingLogSink : public ILogSink {
public:
    RecordingLogSink();  // adds itself to the log
    ~RecordingLogSink() override;  // and removes itself

    void write(const char* text) override;

    const std::vector<std::string>& pieces() const { return pieces_; }
    std::string text() const;  // all pieces joined
    bool contains(const std::string& needle) const;
    void clear() { pieces_.clear(); }

private:
    std::vector<std::string> pieces_;
};
