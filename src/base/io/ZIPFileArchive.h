// A zip archive opened through minizip; entry names ignore ASCII case.
#pragma once

#include "base/io/FileArchive.h"

#include <string>

#include <unzip.h>

class ZIPFileArchive : public FileArchive {
public:
    explicit ZIPFileArchive(const std::string& fileName);
    ~ZIPFileArchive() override;
    ZIPFileArchive(const ZIPFileArchive&) = delete;
    ZIPFileArchive& operator=(const ZIPFileArchive&) = delete;

    bool isOpen() const override { return handle_ != nullptr; }
    File* openFile(const char* innerPath) override;

private:
    unzFile handle_ = nullptr;
};
