// Captures what the process writes to standard error (file descriptor 2,
// so C stdio and libraries' own writes too) while the object lives.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* file = std::fopen(path_.c_str(), "w");
        if (file) {
            dup2(fileno(file), 2);
            std::fclose(file);
        }
    }
    ~StderrCapture() { restore(); }

    // Ends the capture and returns everything written meanwhile.
    std::string finish()
    {
        restore();
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};
