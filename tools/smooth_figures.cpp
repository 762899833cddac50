// osc-smooth-figures: the figures of docs/sound.md's "Changes while it
// plays", measured from real frames of a stream's playback (the voice as
// Godot 4 mixes it, blocks of 512 frames at 48 kHz, the settings changed
// between blocks as a script, a tween or the inspector changes them) and of
// the node's frames, with no engine.
//
//     osc-smooth-figures [FOLDER]
//
// prints each figure, one line each, and with FOLDER writes there the
// frames tools/smooth_pictures.py draws: glide.dat (frame, pitch in Hz and
// cents from the frame before, of a tween of the frequency) and shape.dat
// (frame, sample, of a change from sine to triangle).
//
// The pitch of a frame is measured from the cycle-mode sawtooth at bend
// 0.5, whose sample is 2 phase - 1: the phase of every frame, and so the
// step from frame to frame (its fractional part), times the rate. A float
// sample near 1 holds the phase to 3e-8 of a cycle, so a step at 220 Hz is
// measured to within about 0.03 cents.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame_steps.h"
#include "live.h"
#include "oscillator.h"

namespace {

constexpr float rate = 48000.0f;
constexpr std::size_t block = 512;

using osc::StereoFrame;
using osc::voice::LivePlayback;
using osc::voice::LiveSettings;
using osc::voice::Setting;

struct Playing {
    std::shared_ptr<LiveSettings> settings = std::make_shared<LiveSettings>();
    LivePlayback playback{settings, rate};
    std::vector<StereoFrame> frames;

    Playing() { playback.start(); }
    // The next blocks up to `until` frames of the playback.
    void mix_until(std::size_t until) {
        while (frames.size() < until) {
            std::vector<StereoFrame> next(block);
            playback.mix(std::span(next), 1.0);
            frames.insert(frames.end(), next.begin(), next.end());
        }
    }
};

using osc::frame_steps::cents_at;
using osc::frame_steps::largest_step;
using osc::frame_steps::step_at;

// A tween of the frequency from 220 to 880 Hz over 2 s, linear in Hz, set
// 60 times a second (every 800 frames) as the main thread's tween sets it,
// on a playing sawtooth; the frames.
std::vector<StereoFrame> tween() {
    Playing p;
    p.settings->set<Setting::shape>(osc::Waveform::Sawtooth);
    p.settings->set<Setting::frequency>(220.0);
    p.mix_until(24000);
    for (int tick = 1; tick <= 120; ++tick) {
        p.settings->set<Setting::frequency>(220.0 + 660.0 * tick / 120.0);
        // The mix runs on its own thread: the blocks up to the next tick.
        p.mix_until(24000 + static_cast<std::size_t>(tick) * 800);
    }
    p.mix_until(24000 + 96000 + 24000);
    return p.frames;
}

// A change between blocks of a playing shape at 440 Hz: `setter` at frame
// 24064 (block 47), the frames.
template <class Change>
std::vector<StereoFrame> changed(osc::Waveform shape, double bend, Change change) {
    Playing p;
    p.settings->set<Setting::shape>(shape);
    p.settings->set<Setting::bend_factor>(bend);
    p.mix_until(47 * block);
    change(*p.settings);
    p.mix_until(96 * block);
    return p.frames;
}

void print(const char* what, double before_or_now) { std::printf("%-58s %.4f\n", what, before_or_now); }

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "";
    const std::size_t at = 47 * block;

    const std::vector<StereoFrame> glide = tween();
    double most_cents = 0.0;
    for (std::size_t n = 24001; n < 24000 + 96000; ++n) most_cents = std::max(most_cents, std::fabs(cents_at(glide, n)));
    print("tween 220-880 Hz in 2 s: largest pitch change a frame, cents", most_cents);
    const double last = step_at(glide, glide.size() - 2) * static_cast<double>(rate);
    print("tween: the pitch after it, Hz", last);

    const auto to_triangle = [](LiveSettings& s) { s.set<Setting::shape>(osc::Waveform::Triangle); };
    const std::vector<StereoFrame> shape = changed(osc::Waveform::Sine, 0.5, to_triangle);
    print("sine to triangle at 440 Hz: largest step at the change", largest_step(shape, at - 1, at + 400));
    print("  the sine's own largest step", largest_step(shape, 1000, at - 1));
    print("  the triangle's own largest step", largest_step(shape, at + 1000, shape.size()));

    const auto to_step = [](LiveSettings& s) { s.set<Setting::mode>(osc::Mode::Step); };
    const std::vector<StereoFrame> mode = changed(osc::Waveform::Sine, 0.5, to_step);
    print("sine, cycle mode to step rule: largest step at the change", largest_step(mode, at - 1, at + 1));
    print("  in the 5 ms after it", largest_step(mode, at, at + 240));
    print("  the step rule's own largest step", largest_step(mode, at + 1000, mode.size()));

    for (const osc::Waveform bent : {osc::Waveform::Sine, osc::Waveform::Triangle}) {
        const auto to_bend = [](LiveSettings& s) { s.set<Setting::bend_factor>(0.9); };
        const std::vector<StereoFrame> b = changed(bent, 0.5, to_bend);
        const std::string what = std::string(bent == osc::Waveform::Sine ? "sine" : "triangle") +
                                 " bend 0.5 to 0.9 at 440 Hz: largest step, first 16 frames";
        print(what.c_str(), largest_step(b, at - 1, at + 16));
        print("  the largest step at bend 0.9 itself", largest_step(b, at + 1000, b.size()));
    }

    // A note of no release, at every length of a cycle of 440 Hz from
    // 0.1 s on: the largest step into the silence after it, and the
    // length it plays.
    const char* shape_names[] = {"sine", "square", "triangle", "sawtooth"};
    for (int s = 0; s < 4; ++s) {
        double most = 0.0;
        std::size_t lengths_kept = 0;
        for (std::size_t length = 4800; length < 4800 + 110; ++length) {
            Playing p;
            p.settings->set<Setting::shape>(static_cast<osc::Waveform>(s));
            p.settings->set<Setting::length>(static_cast<double>(length) / static_cast<double>(rate));
            p.mix_until(length + block);
            most = std::max(most, std::fabs(static_cast<double>(p.frames[length - 1].x)));
            const bool silent_after = std::all_of(p.frames.begin() + static_cast<std::ptrdiff_t>(length),
                                                  p.frames.end(), [](StereoFrame f) { return f.x == 0.0f; });
            if (silent_after && p.frames[length - 2].x != 0.0f) ++lengths_kept;
        }
        const std::string what = std::string(shape_names[s]) + " note, no release: its step into silence";
        print(what.c_str(), most);
        if (lengths_kept != 110) std::printf("  (only %zu of 110 lengths end where they should)\n", lengths_kept);
    }

    // The node: frames(220) then frames(880), 512 frames a call.
    osc::Osc node;
    node.sawtooth();
    node.set_mode(osc::Mode::Cycle);
    std::vector<StereoFrame> jumped(4 * block);
    osc::fill_gliding_frames(node, 220.0f, std::span(jumped).first(2 * block), 0.5f);
    osc::fill_gliding_frames(node, 880.0f, std::span(jumped).subspan(2 * block), 0.5f);
    double node_cents = 0.0;
    for (std::size_t n = 1; n + 1 < jumped.size(); ++n) node_cents = std::max(node_cents, std::fabs(cents_at(jumped, n)));
    print("node 220 then 880 Hz: largest pitch change a frame, cents", node_cents);

    // The node's changes between calls of 512 frames at 440 Hz: a change of
    // shape or bend factor at frame 24064 (call 47), by fill_gliding_frames,
    // against the cut fill_frames makes there (the node of 1.3.0).
    const auto node_changed = [&](osc::Waveform from, float bend_from, osc::Waveform to, float bend_to, bool gliding) {
        osc::Osc o;
        o.set_mode(osc::Mode::Cycle);
        std::vector<StereoFrame> out(96 * block);
        for (std::size_t call = 0; call < 96; ++call) {
            const bool after = call >= 47;
            o.waveform = after ? to : from;
            const std::span<StereoFrame> part = std::span(out).subspan(call * block, block);
            const float bend = after ? bend_to : bend_from;
            if (gliding) {
                osc::fill_gliding_frames(o, 440.0f, part, bend);
            } else {
                osc::fill_frames(o, 440.0f, part, bend);
            }
        }
        return out;
    };
    const std::vector<StereoFrame> node_shape =
        node_changed(osc::Waveform::Sine, 0.5f, osc::Waveform::Triangle, 0.5f, true);
    const std::vector<StereoFrame> node_cut =
        node_changed(osc::Waveform::Sine, 0.5f, osc::Waveform::Triangle, 0.5f, false);
    print("node sine to triangle at 440 Hz: largest step at the change", largest_step(node_shape, at - 1, at + 400));
    print("  1.3.0's cut there", largest_step(node_cut, at - 1, at + 1));
    for (const osc::Waveform bent : {osc::Waveform::Sine, osc::Waveform::Triangle}) {
        const std::vector<StereoFrame> b = node_changed(bent, 0.5f, bent, 0.9f, true);
        const std::vector<StereoFrame> cut = node_changed(bent, 0.5f, bent, 0.9f, false);
        const std::string what = std::string("node ") + (bent == osc::Waveform::Sine ? "sine" : "triangle") +
                                 " bend 0.5 to 0.9 at 440 Hz: largest step, first 16 frames";
        print(what.c_str(), largest_step(b, at - 1, at + 16));
        print("  over the glide (240 frames)", largest_step(b, at - 1, at + 241));
        print("  the largest step at bend 0.9 itself", largest_step(b, at + 1000, b.size()));
        print("  1.3.0's cut there", largest_step(cut, at - 1, at + 1));
    }

    if (!folder.empty()) {
        FILE* g = std::fopen((folder + "/glide.dat").c_str(), "w");
        FILE* w = std::fopen((folder + "/shape.dat").c_str(), "w");
        if (g == nullptr || w == nullptr) {
            std::fprintf(stderr, "osc-smooth-figures: cannot write into %s\n", folder.c_str());
            return 2;
        }
        // Two ticks of the tween, half a second in.
        for (std::size_t n = 48000; n < 48000 + 1800; ++n) {
            std::fprintf(g, "%zu %.6f %.6f\n", n, step_at(glide, n) * static_cast<double>(rate), cents_at(glide, n));
        }
        for (std::size_t n = at - 150; n < at + 400; ++n) std::fprintf(w, "%zu %.8f\n", n, static_cast<double>(shape[n].x));
        std::fclose(g);
        std::fclose(w);
    }
    return 0;
}
