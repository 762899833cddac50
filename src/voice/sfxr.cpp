#include "sfxr.h"

namespace osc::voice::sfxr {

Read read(std::string_view /*text*/) { return Read{std::nullopt, "not read yet"}; }

NoteSettings settings_of(const Sound& /*sound*/) { return NoteSettings{}; }

}  // namespace osc::voice::sfxr
