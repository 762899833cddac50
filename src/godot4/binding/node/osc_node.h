// The class Osc as Godot 4 sees it: an extension class on Node, registered
// at the scene level, its instances' storage and its script methods.
#pragma once

#include <mutex>

#include "calls.h"
#include "calls_in_progress.h"
#include "instances.h"
#include "interface.h"
#include "osc_class.h"

namespace osc::godot4 {

// The storage of one Osc node, the instance pointer the engine hands back
// with every call. Calls may come from any thread; each holds the lock for
// as long as it reads or changes the oscillator, so concurrent calls on
// one node take turns. Every call, from its first look at the storage to
// its last, is counted in `calls`; free_instance refuses the calls that
// come after it has begun, waits for those in progress to finish, and
// retires the storage (calls_in_progress.h).
struct OscNode {
    CallCount calls;
    std::mutex lock;
    Osc osc;
    // The banner is printed once, when the node first becomes ready.
    bool announced = false;
};

// The engine's ready notification for nodes (Node.NOTIFICATION_READY).
inline constexpr int notification_ready = 13;

// Registers the class, its methods and (in the editor) its class
// reference; false, after saying why, when the engine lacks what it takes.
bool register_class();
// Loads the class reference into the editor's help, where the engine can.
void register_class_reference();
// Takes the class away again and lets go of the names it kept.
void unregister_class();

// The methods, the enum Shape and the properties shape and sample_rate
// (methods.cpp), for register_class.
void register_methods(GDExtensionConstStringNamePtr class_name);

}  // namespace osc::godot4
