// The page around the show: the canvas, Web Audio, the buttons, and what
// the WebAssembly host (web_host.cpp) calls.
//
// Address options: ?seed=N (a fixed seed, as --seed natively), ?start=N (begin
// at scene N: the show before it runs unseen), ?test (run
// on the virtual clock at once, no sound), ?sample=A,B,... (report a hash
// of those refreshes), ?capture=S (keep the first S seconds of the mix).
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context2d = canvas.getContext('2d', { alpha: false });
  const startButton = document.getElementById('start');
  const pauseButton = document.getElementById('pause');
  const statusLine = document.getElementById('status');
  const textBlock = document.getElementById('text');

  // What a test (or a curious visitor) can read: window.introState.
  const state = {
    ready: false, started: false, ended: false, failed: null, exitCode: null, refresh: -1,
    samples: {}, text: '', audio: 'none', rate: 0, played: 0, peak: 0, recentPeak: 0,
    paused: false, capture: null,
  };
  window.introState = state;

  let image = null;
  let userPaused = false;
  let hiddenPaused = false;

  // --- the clock: samples played, or a monotonic clock without sound --------
  let audioContext = null;
  const ring = new Float32Array(1 << 16);
  let ringWritten = 0, ringRead = 0;
  let clockStart = 0, pausedSince = 0, pausedTotal = 0;

  function fit() {
    const w = canvas.width, h = canvas.height;
    const box = stage.getBoundingClientRect();
    let scale = Math.min(box.width / w, box.height / h);
    if (!document.fullscreenElement && scale >= 1) scale = Math.floor(scale);
    canvas.style.width = Math.round(w * scale) + 'px';
    canvas.style.height = Math.round(h * scale) + 'px';
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();

  function setPaused() {
    const now = userPaused || hiddenPaused;
    if (now === state.paused) return;
    state.paused = now;
    if (now) pausedSince = performance.now();
    else pausedTotal += performance.now() - pausedSince;
    if (audioContext) {
      if (now) audioContext.suspend();
      else audioContext.resume();
    }
    pauseButton.textContent = userPaused ? 'Resume' : 'Pause';
    if (state.started && !state.ended) statusLine.textContent = now ? 'paused' : 'playing';
  }

  document.addEventListener('visibilitychange', () => {
    hiddenPaused = document.visibilityState === 'hidden';
    setPaused();
  });

  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    try {
      audioContext = new Context();
    } catch (e) {
      return 0;
    }
    const node = audioContext.createScriptProcessor(2048, 0, 1);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer.getChannelData(0);
      let peak = 0;
      for (let i = 0; i < out.length; ++i) {
        let v = 0;
        if (ringRead < ringWritten) v = ring[ringRead++ % ring.length];
        out[i] = v;
        const a = Math.abs(v);
        if (a > peak) peak = a;
      }
      state.played += out.length;
      state.recentPeak = peak;
      if (peak > state.peak) state.peak = peak;
      state.audio = audioContext.state;
    };
    node.connect(audioContext.destination);
    audioContext.onstatechange = () => { state.audio = audioContext.state; };
    audioContext.resume();
    state.audio = audioContext.state;
    state.rate = audioContext.sampleRate;
    return audioContext.sampleRate;
  }

  // --- what the host calls ---------------------------------------------------
  window.introPage = {
    present(rgba, width, height) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = null;
        fit();
      }
      if (!image) image = context2d.createImageData(width, height);
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
    },
    audioPush(samples) {
      for (let i = 0; i < samples.length; ++i) {
        if (ringWritten - ringRead >= ring.length) break;   // playback fell behind: drop the rest
        ring[ringWritten++ % ring.length] = samples[i];
      }
    },
    liveSeconds() {
      if (audioContext) return state.played / audioContext.sampleRate;
      const paused = state.paused ? performance.now() - pausedSince : 0;
      return (performance.now() - clockStart - pausedTotal - paused) / 1000;
    },
    paused() { return state.paused; },
    sample(refresh, hash) { state.samples[refresh] = hash; },
    refresh(n) { state.refresh = n; },
    text(t) {
      state.text = t;
      textBlock.textContent = t;
    },
    capture(samples) { state.capture = Int16Array.from(samples); },
    ended(code) {
      state.ended = true;
      state.exitCode = code;
      statusLine.textContent = 'the end';
      pauseButton.disabled = true;
    },
  };

  function start() {
    if (state.started) return;
    state.started = true;
    startButton.disabled = true;
    const test = params.has('test');
    const args = [];
    const seed = params.get('seed');
    if (seed !== null && /^\d+$/.test(seed)) args.push('--seed', seed);
    const sample = params.get('sample');
    if (sample !== null && /^[\d,]+$/.test(sample)) args.push('--sample', sample);
    const capture = params.get('capture');
    if (capture !== null && /^\d+(\.\d+)?$/.test(capture)) args.push('--capture', capture);
    const startAt = params.get('start');
    if (startAt !== null && /^\d+$/.test(startAt)) args.push('--start', startAt);
    if (test) args.push('--test');
    else args.push('--rate', String(startAudio()));
    clockStart = performance.now();
    pauseButton.disabled = test;
    statusLine.textContent = test ? 'running (test)' : 'playing';
    Module.callMain(args);
  }

  startButton.addEventListener('click', start);
  pauseButton.addEventListener('click', () => {
    userPaused = !userPaused;
    setPaused();
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });

  window.Module = {
    canvas: canvas,
    onRuntimeInitialized() {
      state.ready = true;
      startButton.disabled = false;
      statusLine.textContent = 'press Start';
      if (params.has('test')) start();
    },
    onAbort(what) {
      state.failed = String(what);
      statusLine.textContent = 'stopped: ' + what;
      pauseButton.disabled = true;
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
  };
})();
