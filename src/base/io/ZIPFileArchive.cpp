// Entries are served as ZIPFiles; a failed entry is deleted here.
#include "base/io/ZIPFileArchive.h"

#include "base/io/ZIPFile.h"

ZIPFileArchive::ZIPFileArchive(const std::string& fileName) : handle_(unzOpen(fileName.c_str())) {}

ZIPFileArchive::~ZIPFileArchive() {
    if (handle_)
        unzClose(handle_);
}

File* ZIPFileArchive::openFile(const char* innerPath) {
    if (!handle_)
        return nullptr;
    ZIPFile* file = new ZIPFile(handle_, innerPath);
    if (file->isOpen())
        return file;
    delete file;
    return nullptr;
}
