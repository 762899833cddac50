/*
 * Allocates an instance's heap block and words the two refusals that its access checks return.
 */
#include "instance_cell.h"

namespace osc::godot3 {

void* InstanceCell::create(const Osc& osc) { return new InstanceCell(osc); }

std::string CellAccessError::message() const {
    // Only this kind fills in the thread ids; a default-built error is a BorrowConflict and leaves
    // both at 0.
    if (kind == Kind::WrongThread) {
        return "Accessing from the wrong thread, expected " + to_string(expected) + " found " +
               to_string(found);
    }
    return "The borrow failed because exclusive access to this Osc was requested while "
           "another access to it already exists. The likely cause is a re-entrant call: a "
           "native method of this library called into a script, which called a native "
           "method on the same object again.";
}

}  // namespace osc::godot3
