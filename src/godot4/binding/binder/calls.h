// What every method of every class of the Godot 4 library has in common on
// its way in from the engine: the tag of its own error lines, the
// containment of its work, and the engine's check of a variant call's
// argument count.
#pragma once

#include <string_view>

#include "contain.h"
#include "interface.h"
#include "source_position.h"

namespace osc::godot4 {

// Begins every message the binding sends for its own checks.
inline constexpr std::string_view tag = "osc_gdextension: ";

// Runs the whole of a method's work inside `contain`: nothing raised
// reaches the engine, which sees one line naming the method (`function`,
// declared at `declared`) instead.
template <class Body>
void guarded(const char* function, SourcePosition declared, Body&& body) {
    if (!contain(body)) {
        gdextension::report_error({tag, "method panicked (check stderr for output)"}, function, declared);
    }
}

// A variant call's count, checked as the engine checks those of its own
// methods: false, with the call error saying why, when it is not `wanted`.
inline bool count_accepted(GDExtensionInt count, GDExtensionInt wanted, GDExtensionCallError& error) {
    if (count == wanted) return true;
    error.error = count < wanted ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS;
    error.expected = static_cast<int32_t>(wanted);
    return false;
}
// The same where the last arguments may be left out: from `least` to
// `most` of them (the call error expects the nearer).
inline bool count_accepted(GDExtensionInt count, GDExtensionInt least, GDExtensionInt most,
                           GDExtensionCallError& error) {
    if (count >= least && count <= most) return true;
    return count_accepted(count, count < least ? least : most, error);
}

}  // namespace osc::godot4
