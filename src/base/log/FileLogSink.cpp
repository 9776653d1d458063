// The log file sink: one open and close of the file per piece.
#include "base/log/FileLogSink.h"

#include <fstream>

FileLogSink::FileLogSink(const std::string& path, bool append)
    : firstWriteDone_(append), path_(path)
{
}

void FileLogSink::write(const char* text)
{
    std::ios::openmode mode = std::ios::out;
    if (firstWriteDone_)
        mode |= std::ios::app;
    std::ofstream out(path_, mode);
    if (!out)
        return; // a sink that cannot write drops the piece
    firstWriteDone_ = true;
    out << text;
}
