// The optional log file. The first piece of a run empties the file; every
// piece opens and closes it, so nothing is lost if the process dies.
#pragma once

#include "base/log/ILogSink.h"

#include <string>

class FileLogSink : public ILogSink {
public:
    // An appending sink adds to what the file holds (the fatal reason of a
    // run whose own sink is gone).
    explicit FileLogSink(const std::string& path, bool append = false);
    void write(const char* text) override;
    const std::string& getPath() const { return path_; }

private:
    bool firstWriteDone_ = false;
    std::string path_;
};
