// The arithmetic of bench/vad_noise.sh: joins the recordings, mixes noise into them, and scores the detectors' frames.
//
//   node bench/vad_noise.js join WORK CORPUS FILE...   CORPUS.raw and CORPUS.json, the recordings a second apart
//   node bench/vad_noise.js mix WORK CORPUS            CORPUS-NOISE-SNR.raw for each noise and SNR, and CORPUS-quiet.raw
//   node bench/vad_noise.js score WORK VAD CORPUS...   the table, from the CORPUS*.regions that orrivox wrote
//
// The audio is 16-bit PCM at 16 kHz. Frames are 30 ms. A frame is speech when the middle of it lies in a region that
// orrivox found in the clean recording; the SNR is each recording's power over those frames against the noise's.
"use strict";
const fs = require("fs");
const path = require("path");

const kRate = 16000;
const kFrame = 480;
const kGap = kRate;
const kSnrs = [20, 10, 5, 0];
const kNoises = ["white", "shaped"];
const kQuietGain = 0.01; // -40 dB

const [, , command, work, ...rest] = process.argv;
const file = (name) => path.join(work, name);
const readPcm = (name) => {
  const bytes = fs.readFileSync(name);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1);
};
const writePcm = (name, samples) => fs.writeFileSync(name, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
const clamp16 = (x) => Math.max(-32768, Math.min(32767, Math.round(x)));

// Regions in milliseconds, as orrivox -v prints them.
function regionsOf(name) {
  const regions = [];
  for (const line of fs.readFileSync(name, "utf8").split("\n")) {
    const match = /^\s*(\d+)\s+(\d+)\s.*VAD speech region\.$/.exec(line);
    if (match) regions.push([Number(match[1]), Number(match[2])]);
  }
  return regions;
}

// 1 for each frame whose middle lies in a region.
function framesOf(regions, frameCount) {
  const frames = new Uint8Array(frameCount);
  for (const [begin, end] of regions) {
    for (let i = 0; i < frameCount; i++) {
      const middle = (i + 0.5) * (1000 * kFrame) / kRate;
      if (middle >= begin && middle < end) frames[i] = 1;
    }
  }
  return frames;
}

function join(corpus, names) {
  const parts = [];
  const recordings = [];
  let at = kGap;
  parts.push(new Int16Array(kGap));
  for (const name of names) {
    const samples = readPcm(name);
    recordings.push({ name, begin: at, end: at + samples.length });
    parts.push(samples, new Int16Array(kGap));
    at += samples.length + kGap;
  }
  const audio = new Int16Array(at);
  let offset = 0;
  for (const part of parts) {
    audio.set(part, offset);
    offset += part.length;
  }
  writePcm(file(corpus + ".raw"), audio);
  fs.writeFileSync(file(corpus + ".json"), JSON.stringify(recordings));
}

// A seeded generator of normal deviates, so that every run mixes the same noise.
function normalSource(seed) {
  let state = seed >>> 0;
  const uniform = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) + 0.5) / 4294967296;
  };
  return () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
}

// An all-pole filter with the long-term spectral envelope of the speech frames, by Levinson's recursion.
function speechShape(audio, frames, order) {
  const r = new Float64Array(order + 1);
  for (let i = 0; i < frames.length; i++) {
    if (!frames[i]) continue;
    const begin = i * kFrame;
    for (let lag = 0; lag <= order; lag++) {
      let sum = 0;
      for (let n = begin + lag; n < begin + kFrame; n++) sum += audio[n] * audio[n - lag];
      r[lag] += sum;
    }
  }
  let a = new Float64Array(order + 1);
  a[0] = 1;
  let error = r[0];
  for (let m = 1; m <= order; m++) {
    let k = -r[m];
    for (let j = 1; j < m; j++) k -= a[j] * r[m - j];
    k /= error;
    const next = a.slice();
    for (let j = 1; j < m; j++) next[j] = a[j] + k * a[m - j];
    next[m] = k;
    a = next;
    error *= 1 - k * k;
  }
  return a;
}

// Unit-power noise for the whole recording.
function makeNoise(kind, length, shape) {
  const normal = normalSource(kind === "white" ? 1 : 2);
  const noise = new Float64Array(length);
  if (kind === "white") {
    for (let n = 0; n < length; n++) noise[n] = normal();
    return noise;
  }
  const order = shape.length - 1;
  let power = 0;
  for (let n = 0; n < length; n++) {
    let y = normal();
    for (let j = 1; j <= order && j <= n; j++) y -= shape[j] * noise[n - j];
    noise[n] = y;
    power += y * y;
  }
  const scale = 1 / Math.sqrt(power / length);
  for (let n = 0; n < length; n++) noise[n] *= scale;
  return noise;
}

function mix(corpus) {
  const audio = readPcm(file(corpus + ".raw"));
  const recordings = JSON.parse(fs.readFileSync(file(corpus + ".json"), "utf8"));
  const frames = framesOf(regionsOf(file(corpus + "-clean.regions")), Math.floor(audio.length / kFrame));
  const shape = speechShape(audio, frames, 12);

  // Each recording is brought to the set's speech level, so that one steady noise gives every file the same SNR.
  let total = 0;
  let totalCount = 0;
  const powers = recordings.map((recording) => {
    let power = 0;
    let count = 0;
    for (let f = Math.floor(recording.begin / kFrame); f * kFrame < recording.end; f++) {
      if (!frames[f]) continue;
      for (let n = f * kFrame; n < (f + 1) * kFrame; n++) power += audio[n] * audio[n];
      count += kFrame;
    }
    total += power;
    totalCount += count;
    return count ? power / count : 0;
  });
  const level = total / totalCount;
  const speech = new Float64Array(audio.length);
  recordings.forEach((recording, i) => {
    const gain = powers[i] > 0 ? Math.sqrt(level / powers[i]) : 1;
    for (let n = recording.begin; n < recording.end; n++) speech[n] = audio[n] * gain;
  });

  for (const kind of kNoises) {
    const noise = makeNoise(kind, audio.length, shape);
    for (const snr of kSnrs) {
      const gain = Math.sqrt(level / Math.pow(10, snr / 10));
      const mixed = new Int16Array(audio.length);
      for (let n = 0; n < audio.length; n++) mixed[n] = clamp16(speech[n] + gain * noise[n]);
      writePcm(file(`${corpus}-${kind}-${snr}.raw`), mixed);
    }
  }
  writePcm(file(corpus + "-quiet.raw"), audio.map((x) => clamp16(x * kQuietGain)));
}

function webrtcFrames(VAD, level, audio) {
  const vad = new VAD(kRate, level);
  const count = Math.floor(audio.length / kFrame);
  const frames = new Uint8Array(count);
  const bytes = Buffer.from(audio.buffer, audio.byteOffset, audio.byteLength);
  for (let i = 0; i < count; i++) frames[i] = vad.process(bytes.subarray(2 * i * kFrame, 2 * (i + 1) * kFrame)) ? 1 : 0;
  return frames;
}

function score(vadModule, corpora) {
  const imported = require(vadModule);
  const VAD = imported.default || imported;
  const conditions = [["clean", "clean"], ["quiet", "-40 dB, no noise"]];
  for (const kind of kNoises) for (const snr of kSnrs) conditions.push([`${kind}-${snr}`, `${kind} ${snr} dB`]);

  const header = ["corpus", "audio", "orrivox", "webrtc 0", "webrtc 1", "webrtc 2", "webrtc 3"];
  console.log(`| ${header.join(" | ")} |`);
  console.log(`|${header.map(() => "---").join("|")}|`);
  for (const corpus of corpora) {
    const clean = readPcm(file(corpus + ".raw"));
    const count = Math.floor(clean.length / kFrame);
    const reference = framesOf(regionsOf(file(corpus + "-clean.regions")), count);
    const speech = reference.reduce((sum, x) => sum + x, 0);
    const cell = (frames) => {
      let found = 0;
      let outside = 0;
      for (let i = 0; i < count; i++) {
        if (frames[i] && reference[i]) found++;
        else if (frames[i]) outside++;
      }
      return `${((100 * found) / speech).toFixed(1)}% / ${outside}`;
    };
    for (const [name, label] of conditions) {
      const audio = name === "clean" ? clean : readPcm(file(`${corpus}-${name}.raw`));
      const cells = [cell(framesOf(regionsOf(file(`${corpus}-${name}.regions`)), count))];
      for (let level = 0; level < 4; level++) cells.push(cell(webrtcFrames(VAD, level, audio)));
      console.log(`| ${corpus} | ${label} | ${cells.join(" | ")} |`);
    }
    console.log(`| ${corpus} | speech frames | ${speech} of ${count} | | | | |`);
  }
}

if (command === "join") join(rest[0], rest.slice(1));
else if (command === "mix") mix(rest[0]);
else if (command === "score") score(path.resolve(rest[0]), rest.slice(1));
else {
  console.error("usage: vad_noise.js join|mix|score WORK ...");
  process.exit(2);
}
