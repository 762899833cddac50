/*
 * Sends standard error to an unlinked temporary file while a StderrCapture lives, and reads back
 * what was written so far.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "standin.h"

namespace osc::standin {

StderrCapture::StderrCapture() {
    // Text buffered earlier still goes to the old standard error.
    std::fflush(stderr);
    char path[] = "/tmp/osc-stderr-XXXXXX";
    file_ = ::mkstemp(path);
    if (file_ < 0) throw std::runtime_error("cannot make a file for standard error");
    ::unlink(path);
    saved_ = ::dup(2);
    ::dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(file_);
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Reads at its own position: file_ and descriptor 2 share one offset, which later writes
        // need unmoved.
        const ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace osc::standin
