// The audio thread's side of a live playback: nothing here locks or
// allocates.
#include "live.h"

#include <algorithm>

namespace osc::voice {

void LivePlayback::start() noexcept {
    frames_mixed_.store(0, std::memory_order_relaxed);
    starts_.fetch_add(1, std::memory_order_acq_rel);
    // Stored last with release: a mix that sees this start's true also sees its count, so it
    // restarts the voice before playing.
    playing_.store(true, std::memory_order_release);
}

double LivePlayback::position() const noexcept {
    return static_cast<double>(frames_mixed_.load(std::memory_order_relaxed)) / static_cast<double>(mix_rate_);
}

std::int64_t LivePlayback::mix(std::span<StereoFrame> block, double rate_scale) noexcept {
    if (block.empty()) return 0;
    const bool on = playing_.load(std::memory_order_acquire);
    const std::uint32_t start_count = starts_.load(std::memory_order_acquire);
    if (start_count != starts_seen_) {
        starts_seen_ = start_count;
        voice_.restart();
        // Cleared again because a block still mixing during start() may have added its frames
        // after the reset there.
        frames_mixed_.store(0, std::memory_order_relaxed);
    }
    if (!on || ended_.load(std::memory_order_relaxed) == starts_seen_) {
        std::fill(block.begin(), block.end(), StereoFrame{});
        return 0;
    }
    NoteSettings settings = settings_->load();
    if (seed_) settings.seed = *seed_;
    const std::size_t played = voice_.play(block, settings, rate_scale);
    frames_mixed_.fetch_add(static_cast<std::int64_t>(played), std::memory_order_relaxed);
    // Keeps the start's number, not a flag: if start 2 arrives while note 1 ends, ended_ is 1 and
    // starts_ 2, so the new start still plays.
    if (voice_.ended()) ended_.store(starts_seen_, std::memory_order_release);
    // The whole block counts as written, even where the note ended partway; position() advances by
    // the played frames alone.
    return static_cast<std::int64_t>(block.size());
}

}  // namespace osc::voice
