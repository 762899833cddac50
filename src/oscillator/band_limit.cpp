// The band-limited cycle mode: BLEP and BLAMP residuals from a table.
//
// The naive wave of the cycle mode is a curve of straight pieces: two
// parts a cycle (before the turn and after it), each a straight line, so
// the only things in it a sampled wave cannot hold are its edges (a step of
// the value where one part meets the next) and its corners (a step of the
// slope). The band-limited wave is the naive one seen through a low-pass
// kernel (band_limit_table.h, a windowed sinc 8 frames either side of its
// centre, flat to 0.25 of the rate and 64 dB down from half the rate on):
// around each edge the naive frames get the kernel's step residual times
// the step's height, and around each corner its ramp residual times the
// change of slope in a frame. The residuals reach 8 frames before the edge
// as well as after, so the frames played run 8 frames behind the phase
// (BandLimitMemory::history); what an edge adds to frames not yet played
// waits in BandLimitMemory::pending. Each edge is found where it comes,
// between two frames, with the step the phase takes there: its fraction of
// that step places it, and the step itself sizes a corner, so the
// correction follows a glide, a jump or a new pitch from one block to the
// next exactly. Every frame's correction comes from the edges before and
// after it in the order they come, whatever the blocks: the same frames
// whatever the splits.
//
// A change of shape or bend between blocks is an edge too: the naive wave
// steps from the old one's value to the new one's at the phase, and that
// step is band-limited as the others are. A part of the cycle shorter than
// a sixteenth of a frame (a bend within a hair of 0 or 1, at a high pitch)
// is one edge at its middle, of the whole step across it: its two corners,
// each of a slope that steep, would cancel each other only to within the
// table's error times that slope.
//
// All of it is single-precision arithmetic, one rounding a step, compiled
// once for every vector path: the same bits on every platform.
#include "band_limit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "band_limit_table.h"
#include "chunk_paths.h"

namespace osc::band_limit {
namespace {

namespace table = band_limit_table;
constexpr std::size_t delay = BandLimitMemory::delay;
constexpr std::size_t taps = BandLimitMemory::taps;
static_assert(table::half_width == delay && table::taps == taps);

// Frames are corrected `window` at a time, with what their edges add to
// the frames after the window carried to the next.
constexpr std::size_t window = 64;

// A point of the cycle where the wave may step or turn: `at` in 2^-32 of a
// cycle, the step of the value passing it forwards and the change of the
// slope there, in full scale a cycle.
struct Point {
    std::uint32_t at = 0;
    float step = 0.0f;
    float corner = 0.0f;
    bool is = false;
};

// What a part of the cycle that is too short is taken for (the edge at its
// middle), and how long it is.
struct ShortPart {
    std::uint64_t length = 0;
    std::uint32_t middle = 0;
    float step = 0.0f;
    // The value the naive wave is taken to have within it, before the
    // middle and from it on.
    float before = 0.0f;
    float after = 0.0f;
};

struct Points {
    Point wrap;
    Point turn;
    // Where the phase is in the first part: below `turn_at` (a whole cycle
    // when 2^32, none when 0).
    std::uint64_t turn_at = 0;
    // Shapes with corners take a part shorter than a sixteenth of the step
    // for one edge.
    bool merges = false;
    ShortPart first;
    ShortPart second;
};

// The naive wave's parts: the value at the start and at the end of each.
struct Ends {
    float start, end;
};
Ends first_part(Waveform shape) {
    switch (shape) {
    case Waveform::Square: return {1.0f, 1.0f};
    case Waveform::Triangle: return {-1.0f, 1.0f};
    default: return {-1.0f, 0.0f};  // the sawtooth
    }
}
Ends second_part(Waveform shape) {
    switch (shape) {
    case Waveform::Square: return {-1.0f, -1.0f};
    case Waveform::Triangle: return {1.0f, -1.0f};
    default: return {0.0f, 1.0f};
    }
}

Points points_of(Waveform shape, CycleBend bend) {
    Points p;
    // The sine has neither, but plays as late as the others do.
    if (shape == Waveform::Sine) return p;
    // The first phase the naive wave plays after the turn: cycle_position
    // keeps 24 bits, so the smallest multiple of 2^8 at or past it.
    const float scaled = bend.turn * 0x1p24f;  // exact
    p.turn_at = static_cast<std::uint64_t>(std::ceil(scaled)) << 8;
    const Ends a = first_part(shape);
    const Ends b = second_part(shape);
    const float a_slope = (a.end - a.start) * bend.first;
    const float b_slope = (b.end - b.start) * bend.second;
    constexpr std::uint64_t whole = std::uint64_t{1} << 32;
    if (p.turn_at == 0) {
        // The second part is the whole cycle.
        p.wrap = {0, b.start - b.end, 0.0f, true};
    } else if (p.turn_at >= whole) {
        p.wrap = {0, a.start - a.end, 0.0f, true};
    } else {
        p.wrap = {0, a.start - b.end, a_slope - b_slope, true};
        p.turn = {static_cast<std::uint32_t>(p.turn_at), b.start - a.end, b_slope - a_slope, true};
        // A turn with neither a step nor a corner (the sawtooth's at a bend
        // of 0.5) adds nothing.
        if (p.turn.step == 0.0f && p.turn.corner == 0.0f) p.turn.is = false;
        p.merges = shape != Waveform::Square;
        const auto turn = static_cast<std::uint32_t>(p.turn_at);
        p.first = {p.turn_at, turn / 2, b.start - b.end, b.end, b.start};
        const std::uint64_t rest = whole - p.turn_at;
        p.second = {rest, static_cast<std::uint32_t>(p.turn_at + rest / 2), a.start - a.end, a.end, a.start};
    }
    return p;
}

// The residuals of an edge at a fraction of the step from naive frame k to
// the next, added to `to`, the 2 * delay frames played from k + 1 on.
// `height` is the step of the value, `slope` the change of the slope in a
// frame; `d` is 1 less that fraction, in [0, 1).
[[gnu::always_inline]] inline void add_edge(float* to, float d, float height, float slope) {
    const float scaled = d * static_cast<float>(table::buckets);
    const auto bucket = std::min(static_cast<std::size_t>(scaled), table::buckets - 1);
    const float part = scaled - static_cast<float>(bucket);
    const float* sv = table::step_value[bucket];
    const float* sr = table::step_rise[bucket];
    const float* rv = table::ramp_value[bucket];
    const float* rr = table::ramp_rise[bucket];
    if (slope == 0.0f) {
        for (std::size_t i = 0; i < taps; ++i) {
            const float e = sv[i] + part * sr[i];
            to[i] = to[i] + height * e;
        }
        return;
    }
    if (height == 0.0f) {
        // A corner alone (the triangle's).
        for (std::size_t i = 0; i < taps; ++i) {
            const float r = rv[i] + part * rr[i];
            to[i] = to[i] + slope * r;
        }
        return;
    }
    for (std::size_t i = 0; i < taps; ++i) {
        const float e = sv[i] + part * sr[i];
        const float r = rv[i] + part * rr[i];
        const float both = height * e + slope * r;
        to[i] = to[i] + both;
    }
}

// 1 less the fraction `distance / size` of a step, kept within [0, 1).
float remaining(std::uint32_t distance, std::uint32_t size) {
    const float fraction = static_cast<float>(distance) / static_cast<float>(size);
    const float d = 1.0f - fraction;
    return std::clamp(d, 0.0f, 0x1.fffffep-1f);
}

// Whether the step of `size` from phase `phase`, forwards or backwards,
// passes the point `at`, and if so 1 less the fraction of it where.
bool passes(std::uint32_t phase, std::uint32_t size, bool backwards, std::uint32_t at, float& d) {
    const std::uint32_t from = phase - at;
    if (!backwards) {
        const std::uint32_t to = from + size;
        if (to >= from) return false;
        d = remaining(0u - from, size);
        return true;
    }
    if (from >= size) return false;
    d = remaining(from, size);
    return true;
}

// The edges and corners of the step from naive frame k at `phase` by
// `step` (2^-32 of a cycle, a negative one backwards), into `to`.
void edges_of_step(float* to, const Points& points, std::uint32_t phase, std::uint32_t step) {
    if (step == 0) return;
    const bool backwards = static_cast<std::int32_t>(step) < 0;
    const std::uint32_t size = backwards ? 0u - step : step;
    const float sign = backwards ? -1.0f : 1.0f;
    // The change of slope a corner makes in a frame.
    const float per_frame = static_cast<float>(size) * 0x1p-32f;
    float d = 0.0f;
    if (points.merges) {
        const ShortPart* part = nullptr;
        if (points.first.length * 16 < size) part = &points.first;
        if (points.second.length * 16 < size) part = &points.second;
        if (part != nullptr) {
            if (passes(phase, size, backwards, part->middle, d)) add_edge(to, d, sign * part->step, 0.0f);
            return;
        }
    }
    if (points.wrap.is && passes(phase, size, backwards, points.wrap.at, d)) {
        add_edge(to, d, sign * points.wrap.step, points.wrap.corner * per_frame);
    }
    if (points.turn.is && passes(phase, size, backwards, points.turn.at, d)) {
        add_edge(to, d, sign * points.turn.step, points.turn.corner * per_frame);
    }
}

// The naive frame at `phase` taken for the wave of one edge where it falls
// within a part too short (ShortPart): what to add to it, or 0.
float within_short_part(const Points& points, Waveform shape, CycleBend bend, std::uint32_t phase,
                        std::uint32_t step) {
    const bool backwards = static_cast<std::int32_t>(step) < 0;
    const std::uint32_t size = backwards ? 0u - step : step;
    const ShortPart* part = nullptr;
    std::uint32_t start = 0;
    if (points.first.length * 16 < size) {
        part = &points.first;
    } else if (points.second.length * 16 < size) {
        part = &points.second;
        start = static_cast<std::uint32_t>(points.turn_at);
    }
    if (part == nullptr) return 0.0f;
    const std::uint32_t into = phase - start;
    if (into >= part->length) return 0.0f;
    const float model = phase - start < part->middle - start ? part->before : part->after;
    return model - cycle_sample(shape, cycle_position(phase), bend);
}

// Four floats, moved in one vector register.
using Four = float __attribute__((vector_size(16)));

// The left channel of a window's frames, four at a time (a loop over the
// frames' x alone does not vectorize: it reads every other float).
void left_channel(const StereoFrame* frames, float* to) {
    static_assert(sizeof(StereoFrame) == 2 * sizeof(float) && window % 4 == 0);
    for (std::size_t i = 0; i < window; i += 4) {
        Four a;
        Four b;
        std::memcpy(&a, frames + i, sizeof a);
        std::memcpy(&b, frames + i + 2, sizeof b);
        const Four left = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        std::memcpy(to + i, &left, sizeof left);
    }
}

// Each frame's offset within a window, k, and its triangle number,
// k (k - 1) / 2, for the phases of a window's frames and the one after.
struct WindowOffsets {
    std::uint32_t at[window + 1];
};
constexpr WindowOffsets window_lanes = [] {
    WindowOffsets w{};
    for (std::size_t k = 0; k <= window; ++k) w.at[k] = static_cast<std::uint32_t>(k);
    return w;
}();
constexpr WindowOffsets window_triangles = [] {
    WindowOffsets w{};
    for (std::size_t k = 0; k <= window; ++k) w.at[k] = static_cast<std::uint32_t>(k * (k > 0 ? k - 1 : 0) / 2);
    return w;
}();

// Whether some step could take a part of the cycle for too short
// (ShortPart): then every frame is looked at, not only those whose step
// passes a point.
bool may_merge(const Points& points) {
    constexpr std::uint64_t longest_step = std::uint64_t{1} << 31;
    return points.merges && (points.first.length * 16 < longest_step || points.second.length * 16 < longest_step);
}

// The frames of a held pitch forwards whose steps pass the wrap or the
// turn, found with no division a frame: a point at distance D + 1 ahead of
// frame 0 (1 to 2^32) is passed by the step from frame D / step, at
// D % step + 1 before the next frame, and then every whole cycle after,
// 2^32 = cycle * step + rest frames on. Each pass is the edge
// edges_of_step would find there, in the same order: by frame, the wrap
// before the turn at the same one.
class HeldWalk {
public:
    HeldWalk() = default;
    HeldWalk(const Points& points, std::uint32_t start, std::uint32_t step)
        : step_(step), cycle_((std::uint64_t{1} << 32) / step), rest_((std::uint64_t{1} << 32) % step),
          per_frame_(static_cast<float>(step) * 0x1p-32f) {
        first(0u - start, wrap_);
        turns_ = points.turn.is;
        if (turns_) first(points.turn.at - start, turn_);
    }

    // Every pass by the step from one of a window's first `count` frames,
    // into its corrections.
    void edges(float* acc, const Points& points, std::size_t count) {
        for (;;) {
            const bool turn_first = turns_ && turn_.frame < wrap_.frame;
            Pass& pass = turn_first ? turn_ : wrap_;
            if (pass.frame >= count) return;
            const Point& point = turn_first ? points.turn : points.wrap;
            const float d = remaining(pass.left, step_);
            add_edge(acc + pass.frame + 1, d, point.step, point.corner * per_frame_);
            pass.frame += cycle_;
            const std::uint64_t left = pass.left + rest_;
            if (left > step_) {
                pass.left = static_cast<std::uint32_t>(left - step_);
                pass.frame += 1;
            } else {
                pass.left = static_cast<std::uint32_t>(left);
            }
        }
    }

    // The frame numbers from the next window's first frame.
    void next_window() {
        wrap_.frame -= window;
        turn_.frame -= window;
    }

private:
    // The next pass of a point: the frame whose step passes it, and how far
    // before the next frame's phase the point lies, 1 to step.
    struct Pass {
        std::uint64_t frame = 0;
        std::uint32_t left = 0;
    };

    void first(std::uint32_t distance, Pass& pass) const {
        const std::uint64_t d = (distance == 0 ? std::uint64_t{1} << 32 : distance) - 1;
        pass.frame = d / step_;
        pass.left = static_cast<std::uint32_t>(d % step_) + 1;
    }

    std::uint32_t step_ = 1;
    std::uint64_t cycle_ = 0;
    std::uint32_t rest_ = 0;
    float per_frame_ = 0.0f;
    bool turns_ = false;
    Pass wrap_;
    Pass turn_;
};

// The correction of a part from the memory as it is (primed or not).
void run(Osc& osc, const Points& points, Waveform shape, std::uint32_t start, std::uint32_t increment,
         std::uint32_t glide, std::span<StereoFrame> out, CycleBend bend, Level level) {
    BandLimitMemory& m = osc.band;
    const std::size_t n = out.size();
    const bool ramped = level.step != 0;
    const bool every_frame = may_merge(points);
    const std::uint32_t turn = points.turn.is ? points.turn.at : 0u;
    float acc[window + taps];
    std::uint32_t phases[window + 1];
    std::uint32_t base = start;
    std::uint32_t step = increment;  // the step after the window's first frame
    const std::uint32_t window_curve = static_cast<std::uint32_t>(window * (window - 1) / 2) * glide;
    // A held pitch forwards, with no part too short: the points' passes
    // are walked to, frame by frame number.
    const bool walking = points.wrap.is && glide == 0 && static_cast<std::int32_t>(increment) > 0 && !every_frame;
    HeldWalk walk;
    if (walking) walk = HeldWalk(points, start, increment);
    for (std::size_t first = 0; first < n; first += window) {
        const std::size_t count = std::min(window, n - first);
        std::memcpy(acc, m.pending, sizeof m.pending);
        std::fill(acc + taps, acc + window + taps, 0.0f);
        const auto visit = [&](std::size_t k) {
            const std::uint32_t frame_step = step + window_lanes.at[k] * glide;
            const std::uint32_t phase = base + window_lanes.at[k] * step + window_triangles.at[k] * glide;
            if (every_frame) {
                const float off = within_short_part(points, shape, bend, phase, frame_step);
                // Naive frame k is played delay frames later.
                if (off != 0.0f) acc[k + delay] += off;
            }
            edges_of_step(acc + k + 1, points, phase, frame_step);
        };
        if (!points.wrap.is) {
            // The sine: nothing to correct.
        } else if (walking) {
            walk.edges(acc, points, count);
        } else if (every_frame) {
            for (std::size_t k = 0; k < count; ++k) visit(k);
        } else {
            // vectorized: the phases of a window's frames
            for (std::size_t k = 0; k < window; ++k) {
                phases[k] = base + window_lanes.at[k] * step + window_triangles.at[k] * glide;
            }
            phases[window] = base + window_lanes.at[window] * step + window_triangles.at[window] * glide;
            // The frames whose step passes the wrap or the turn, a byte
            // each, a whole window's at a time.
            std::uint8_t passing[window];
            // vectorized: which steps of a window pass a point of the cycle
            for (std::size_t k = 0; k < window; ++k) {
                const std::uint32_t frame_step = step + window_lanes.at[k] * glide;
                const std::uint32_t back = static_cast<std::uint32_t>(static_cast<std::int32_t>(frame_step) >> 31);
                const std::uint32_t a = phases[k];
                const std::uint32_t b = phases[k + 1];
                const std::uint32_t at = a - turn;
                const std::uint32_t bt = b - turn;
                // Forwards the difference from the point wraps below it,
                // backwards above it.
                const std::uint32_t wraps = (b < a ? ~back : back) & (a != b ? 1u : 0u);
                const std::uint32_t turns = (bt < at ? ~back : back) & (at != bt ? 1u : 0u);
                passing[k] = static_cast<std::uint8_t>(wraps | turns);
            }
            // Eight frames' bytes at a time, and within them each one set,
            // lowest first.
            for (std::size_t word = 0; word < window / 8; ++word) {
                std::uint64_t set;
                std::memcpy(&set, passing + 8 * word, sizeof set);
                while (set != 0) {
                    const std::size_t k = 8 * word + static_cast<std::size_t>(std::countr_zero(set)) / 8;
                    if (k < count) visit(k);
                    set &= set - 1;
                }
            }
        }
        // The frames played: the history, then the window's naive frames
        // (in `frames` until they go out), each with its correction, worked
        // out for a whole window, of which `count` go out.
        StereoFrame* frames = out.data() + first;
        float naive_frames[window];
        if (count == window) {
            left_channel(frames, naive_frames);
        } else {
            for (std::size_t i = 0; i < count; ++i) naive_frames[i] = frames[i].x;
            std::fill(naive_frames + count, naive_frames + window, 0.0f);
        }
        float played[window];
        // vectorized: the history played
        for (std::size_t i = 0; i < delay; ++i) played[i] = m.history[i] + acc[i];
        // vectorized: a window's naive frames played
        for (std::size_t i = delay; i < window; ++i) played[i] = naive_frames[i - delay] + acc[i];
        if (ramped) {
            // vectorized: a window's frames at their levels
            for (std::size_t i = 0; i < window; ++i) {
                const std::int32_t frame_count =
                    level.count + static_cast<std::int32_t>(first + i) * level.step;
                played[i] = played[i] * (static_cast<float>(frame_count) * level.slope);
            }
        }
        if (count == window) {
            // vectorized: a window's frames out
            for (std::size_t i = 0; i < window; ++i) {
                frames[i].x = played[i];
                frames[i].y = played[i];
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                frames[i].x = played[i];
                frames[i].y = played[i];
            }
        }
        // The last `delay` of the history and the window's naive frames.
        if (count >= delay) {
            std::memcpy(m.history, naive_frames + (count - delay), sizeof m.history);
        } else {
            float rest[2 * delay];
            std::memcpy(rest, m.history, sizeof m.history);
            std::memcpy(rest + delay, naive_frames, delay * sizeof(float));
            std::memcpy(m.history, rest + count, sizeof m.history);
        }
        std::memcpy(m.pending, acc + count, sizeof m.pending);
        base += static_cast<std::uint32_t>(window) * step + window_curve;
        step += static_cast<std::uint32_t>(window) * glide;
        if (walking) walk.next_window();
    }
}

// The naive frame of the shape and bend at `phase`.
float naive(Waveform shape, CycleBend bend, std::uint32_t phase) {
    return cycle_sample(shape, cycle_position(phase), bend);
}

bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

void play(Osc& osc, Waveform shape, const CyclePart& part, std::span<StereoFrame> out, CycleBend bend) {
    BandLimitMemory& m = osc.band;
    const Points points = points_of(shape, bend);
    const std::uint32_t increment = part.increment;
    const auto naive_frames = chunk_paths::current().cycle[static_cast<std::size_t>(shape)].by[0];
    if (!m.primed) {
        // As if the wave had played at this pitch all along, from `delay`
        // frames ago to `delay` frames ahead: those frames, made and
        // corrected from nothing, leave the history and the corrections the
        // next frames need, and the phase `delay` steps on, so that the
        // first frame played is the naive one at the phase it starts from.
        m = BandLimitMemory{};
        StereoFrame around[taps];
        const std::uint32_t from = osc.cycle_phase - static_cast<std::uint32_t>(delay) * increment;
        naive_frames[0](from, increment, 0, std::span(around), bend, Level{});
        run(osc, points, shape, from, increment, 0, std::span(around), bend, Level{});
        osc.cycle_phase = osc.cycle_phase + static_cast<std::uint32_t>(delay) * increment;
        m.primed = true;
    } else if (m.shape != shape || !same(m.turn, bend.turn) || !same(m.first, bend.first) ||
               !same(m.second, bend.second)) {
        // The wave changed between the frame before and this one.
        const CycleBend was{m.turn, m.first, m.second};
        const float height = naive(shape, bend, osc.cycle_phase) - naive(m.shape, was, osc.cycle_phase);
        if (height != 0.0f) add_edge(m.pending, 0.0f, height, 0.0f);
    }
    m.shape = shape;
    m.turn = bend.turn;
    m.first = bend.first;
    m.second = bend.second;
    const std::uint32_t start = osc.cycle_phase;
    const auto glide = static_cast<std::uint32_t>(part.glide);
    naive_frames[glide != 0 ? 1 : 0](start, increment, glide, out, bend, Level{});
    run(osc, points, shape, start, increment, glide, out, bend, part.level);
    const std::uint64_t n = out.size();
    osc.cycle_phase = start + static_cast<std::uint32_t>(n) * increment + chunk_paths::triangle_number(n) * glide;
}

}  // namespace osc::band_limit
