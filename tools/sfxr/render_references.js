#!/usr/bin/env node
// Renders the reference sounds the voice's sfxr tests compare against, with
// jsfxr itself, into a folder: NAME.txt (the text from_sfxr is given: the
// sound's JSON or its share code) and NAME.f32 (the frames jsfxr renders,
// float32 little-endian, 44100 a second, as its "normalized" buffer).
//
//   npm install jsfxr@1.4.1 (in a scratch folder)
//   node tools/sfxr/render_references.js SCRATCH/node_modules/jsfxr OUT
//   build/tools/sfxr-measure OUT > tests/voice/sfxr_references.txt
//
// jsfxr draws with Math.random; it is seeded here, so that the same sounds
// come out each time. Nothing of this runs in the tests: they read the
// measures sfxr-measure writes.
"use strict";
const fs = require("fs");
const path = require("path");

const [module_path, out] = process.argv.slice(2);
if (!module_path || !out) {
  console.error("usage: render_references.js JSFXR_MODULE OUT_FOLDER");
  process.exit(2);
}
const jsfxr = require(path.resolve(module_path));
fs.mkdirSync(out, { recursive: true });

// A small seeded generator (mulberry32) in place of Math.random.
function seed(n) {
  let a = n >>> 0;
  Math.random = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function write(name, text, sound) {
  const frames = sound.getRawBuffer().normalized;
  const bytes = Buffer.alloc(frames.length * 4);
  frames.forEach((x, i) => bytes.writeFloatLE(x, i * 4));
  fs.writeFileSync(path.join(out, name + ".f32"), bytes);
  fs.writeFileSync(path.join(out, name + ".txt"), text + "\n");
}

// Every third sound goes as its share code (which keeps 32-bit values and
// no sound_vol), the others as JSON.
let count = 0;
function add(name, params) {
  const as_code = count++ % 3 === 2;
  if (as_code) {
    const code = params.toB58();
    write(name, "#" + code, new jsfxr.SoundEffect("#" + code));
  } else {
    const text = JSON.stringify(params);
    write(name, text, new jsfxr.SoundEffect(new jsfxr.Params().fromJSON(JSON.parse(text))));
  }
}

// The generators, three sounds each.
const kinds = ["pickupCoin", "laserShoot", "explosion", "powerUp", "hitHurt", "jump", "blipSelect", "random",
               "synth", "click"];
for (const kind of kinds) {
  for (let n = 1; n <= 3; ++n) {
    seed(1000 * kinds.indexOf(kind) + n);
    add(`${kind}-${n}`, jsfxr.sfxr.generate(kind));
  }
}
// Mutations of a few.
for (const kind of ["pickupCoin", "laserShoot", "explosion", "powerUp", "hitHurt", "random"]) {
  seed(50000 + kinds.indexOf(kind));
  const p = jsfxr.sfxr.generate(kind);
  p.mutate();
  p.mutate();
  add(`mutated-${kind}`, p);
}
// A plain tone with one setting turned well up.
function plain() {
  const p = new jsfxr.Params();
  p.wave_type = 0;
  p.p_base_freq = 0.3;
  p.p_env_sustain = 0.5;
  p.p_env_decay = 0.3;
  return p;
}
const singles = {
  "tone-plain": {},
  "tone-sine": { wave_type: 2 },
  "tone-sawtooth": { wave_type: 1, p_duty: 1 },
  "tone-triangle": { wave_type: 1 },
  "tone-noise": { wave_type: 3 },
  "tone-attack": { p_env_attack: 0.4 },
  "tone-punch": { p_env_punch: 0.8 },
  "tone-slide-up": { p_freq_ramp: 0.2 },
  "tone-slide-down-limit": { p_freq_ramp: -0.3, p_freq_limit: 0.15 },
  "tone-delta-slide": { p_freq_dramp: 0.15 },
  "tone-vibrato": { p_vib_strength: 0.5, p_vib_speed: 0.5 },
  "tone-change-up": { p_arp_mod: 0.5, p_arp_speed: 0.6 },
  "tone-change-down": { p_arp_mod: -0.4, p_arp_speed: 0.7 },
  "tone-duty-sweep": { p_duty: 0.6, p_duty_ramp: 0.3 },
  "tone-repeat": { p_repeat_speed: 0.6, p_freq_ramp: 0.2 },
  "tone-flanger": { p_pha_offset: 0.3, p_pha_ramp: -0.1 },
  "tone-low-pass": { p_lpf_freq: 0.3, p_lpf_ramp: -0.2, p_lpf_resonance: 0.5 },
  "tone-resonance": { wave_type: 1, p_lpf_freq: 0.25, p_lpf_resonance: 0.9 },
  "tone-high-pass": { p_hpf_freq: 0.3, p_hpf_ramp: 0.2 },
  "tone-volume": { sound_vol: 0.2 },
};
for (const [name, values] of Object.entries(singles)) {
  const p = plain();
  Object.assign(p, values);
  add(name, p);
}
