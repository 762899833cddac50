// Standard error into a temporary file and back (stderr_capture.h).
#include <cstdio>
#include <string>

#include "platform.h"
#include "stderr_capture.h"

namespace osc::standin {

StderrCapture::StderrCapture() {
    // Text buffered before the capture still goes to the old standard error, not into the file.
    std::fflush(stderr);
    platform::TempFile file = platform::make_temp_file("osc-stderr-", "");
    file_ = file.fd;
    if (platform::removes_open_files) {
        platform::remove_file(file.path);
    } else {
        path_ = std::move(file.path);
    }
    saved_ = platform::duplicate(2);
    platform::redirect(file_, 2);
}

StderrCapture::~StderrCapture() {
    // Flushed before descriptor 2 is switched back, so buffered text still lands in the file.
    std::fflush(stderr);
    platform::redirect(saved_, 2);
    platform::close_file(saved_);
    platform::close_file(file_);
    if (!path_.empty()) platform::remove_file(path_);
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (long at = 0;;) {
        const long n = platform::read_at(file_, buffer, sizeof buffer, at);
        // The end of the file (0) and a read error (-1) both end the loop, so an error gives the
        // text read so far.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace osc::standin
