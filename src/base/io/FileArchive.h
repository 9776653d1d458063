// One archive file (zip or scrambled .ovp) that serves entries by inner path.
#pragma once

class File;

class FileArchive {
public:
    virtual ~FileArchive() = default;
    // True when the archive's file or zip handle exists.
    virtual bool isOpen() const = 0;
    // A new file the caller deletes, or null when there is no such entry or
    // it cannot be read whole.
    virtual File* openFile(const char* innerPath) = 0;
};
