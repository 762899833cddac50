// Where a report comes from, for the error lines both bindings send.
#pragma once

namespace osc {

// A file relative to the repository (the build maps __FILE__ so) and a line.
struct SourcePosition {
    const char* file;
    int line;
};

}  // namespace osc

#define OSC_HERE (::osc::SourcePosition{__FILE__, __LINE__})
