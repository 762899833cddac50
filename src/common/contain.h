// Containment: nothing raised inside the library reaches the engine. In
// both bindings every entry point, method entry and constructor runs its
// work inside `contain`, which writes the failure's text to standard error
// and reports whether the work finished; the caller then sends its fixed
// error line.
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace osc {

// A failure raised inside the library; its text goes to standard error
// before the boundary's fixed error line.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void write_failure_text(const char* what) noexcept {
    std::fprintf(stderr, "osc: failure: %s\n", what);
    std::fflush(stderr);
}

// Runs `body`, stopping everything it raises; true when it finished.
template <class Body>
bool contain(Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& failure) {
        write_failure_text(failure.what());
    } catch (...) {
        write_failure_text("unknown failure");
    }
    return false;
}

}  // namespace osc
