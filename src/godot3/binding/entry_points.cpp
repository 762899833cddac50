// The three functions the engine finds by name. Each runs the library's own
// hook inside `contain`, so nothing raised reaches the engine.
#include "contain.h"
#include "script_class.h"
#include "stay_loaded.h"
#include "values.h"

namespace osc::godot3 {
namespace {

using gdnative::EngineApi;

// What the load hook is given. The hook needs none of it; it is built as a
// GDNative load hook is handed it all the same, with its own copy of the
// library path, destroyed after the hook, so a hook that came to use it
// would find it there.
class LoadInfo {
public:
    explicit LoadInfo(const godot_gdnative_init_options& options)
        : in_editor(options.in_editor), active_library_path(library_path(options)) {}

    const bool in_editor;
    const gdnative::EngineString active_library_path;

private:
    static const godot_string& library_path(const godot_gdnative_init_options& options) {
        if (options.active_library_path == nullptr) throw Failure("active_library_path was NULL");
        return *options.active_library_path;
    }
};

struct UnloadInfo {
    bool in_editor;
};

// The load and unload hooks have nothing to do: everything is registered by
// the nativescript hook, and nothing outlives an unload that needs freeing.
// They stay so that a failure in what is built for them is contained and
// reported like any other hook's.
void godot_gdnative_init_empty(const LoadInfo&) {}
void godot_gdnative_terminate_empty(const UnloadInfo&) {}

UnloadInfo unload_info(const godot_gdnative_terminate_options* options) {
    if (options == nullptr) throw Failure("options were NULL");
    return UnloadInfo{options->in_editor};
}

}  // namespace
}  // namespace osc::godot3

using namespace osc::godot3;
using osc::contain;

// All three entry points report from this one position.
static constexpr osc::SourcePosition entry_points = OSC_HERE;
extern "C" {
[[gnu::visibility("default")]] void godot_gdnative_init(godot_gdnative_init_options* options);
[[gnu::visibility("default")]] void godot_nativescript_init(void* handle);
[[gnu::visibility("default")]] void godot_gdnative_terminate(godot_gdnative_terminate_options* options);
}

void godot_gdnative_init(godot_gdnative_init_options* options) {
    osc::platform::stay_loaded();
    // Without options there is nothing to bind and nowhere to report.
    if (options == nullptr || !EngineApi::bind(*options)) return;
    const bool done = contain([&] {
        const LoadInfo info(*options);
        godot_gdnative_init_empty(info);
    });
    if (!done) osc::gdnative::report_engine_error({tag, "gdnative_init callback panicked"}, entry_points);
}

void godot_nativescript_init(void* handle) {
    if (!EngineApi::is_bound()) return;
    if (!contain([&] { init(handle); })) {
        osc::gdnative::report_engine_error({tag, "nativescript_init callback panicked"}, entry_points);
    }
}

void godot_gdnative_terminate(godot_gdnative_terminate_options* options) {
    if (!EngineApi::is_bound()) return;
    const bool done = contain([&] { godot_gdnative_terminate_empty(unload_info(options)); });
    if (!done) {
        osc::gdnative::report_engine_error({tag, "gdnative_terminate callback panicked"}, entry_points);
    }
    EngineApi::clear();
}
