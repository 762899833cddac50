// Standard error captured in a file, for the stand-in engines of both
// Godot generations: a test reads what the library wrote there, and a
// stand-in's print_error notes where each of its lines fell in it
// (platform::position(2)).
#pragma once

#include <string>

namespace osc::standin {

// Redirects standard error (file descriptor 2) into a temporary file while
// it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // What was written so far.
    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
    std::string path_;  // where the file can only be removed once closed
};

}  // namespace osc::standin
