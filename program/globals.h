// The intro's global variables: its data segment.
//
// A DOS program's globals get their load values when the program is loaded.
// Here they live in one record per program run; Program (program/program.h)
// creates a fresh one and binds it, so a test can start from a clean load.
// Routines reach the variables by their names through G.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace intro {

// What the host may watch of the show: which scene runs and each presented
// frame. Not part of the intro's own state; nothing in the intro reads it.
class ShowObserver {
 public:
  virtual ~ShowObserver() = default;
  virtual void SceneStarted(int scene, uint32_t random_seed) = 0;
  virtual void FramePresented() = 0;
};

struct Globals {
  // --- surfaces (display) ---------------------------------------------------
  // FrameBuffer: a full 65,536-byte plane in conventional memory, at offset 0
  // of its own 64 KiB window; lines 0..254 are the frame, line 255 absorbs
  // writes. VideoMemory: the VGA window at A000h. Both are indexed with
  // 16-bit offsets y*256 + x that wrap.
  uint8_t* FrameBuffer = nullptr;
  uint8_t* VideoMemory = nullptr;
  platform::Linear FrameBufferAddress = 0;   // 0 while not allocated
  // The 192 x 192 picture, whose storage the feedback zoom reuses as scratch.
  uint8_t* PictureScratch = nullptr;

  // --- flags ----------------------------------------------------------------
  uint8_t EscapePressed = 0;
  uint8_t SoundBlasterPresent = 0;
  uint8_t MusicRunning = 0;

  // --- random generator -----------------------------------------------------
  uint32_t RandomSeed = 0;

  // --- scene parameter block --------------------------------------------------
  int8_t CurveTilt = 0;
  uint8_t CurveInk = 1;
  uint8_t CurveColourOffset = 40;
  uint8_t CurveScale = 128;
  uint8_t RingColourMode = 0;
  uint8_t RingColour = 103;
  uint8_t RingAngle = 0;
  uint16_t FrameCount = 0;
  uint8_t PlasmaPhaseA = 1;
  uint8_t PlasmaPhaseB = 1;
  uint8_t PlasmaShear = 1;
  uint8_t PlasmaShearOn = 0;

  // --- scene 2: picture and scroller ------------------------------------------------
  // The scroll in pixels: div 8 the first character shown, mod 8 the shift.
  uint16_t ScrollPosition = 0;

  // --- scene 3: fractal dance and melt ------------------------------------------------
  // (none: its counters and the spin's radius belong to its frame loops)

  // --- scene 4: wipes and rings ------------------------------------------------
  // (none yet)

  // --- scene 5: plasma and lettering ------------------------------------------------
  // (none: FrameCount and the plasma phases above are all its state)

  // --- scene 6: rings and fractal reprise ------------------------------------------------
  // (none: the scene keeps only its loop counters)

  // --- scene 7: dots ------------------------------------------------
  // (none yet)

  // --- scene 8: starfield ------------------------------------------------
  uint8_t StarInk = 0;   // 1 while the stars are drawn, 0 while erased

  // --- scene 9: bars ------------------------------------------------
  // (none yet)

  // --- scene 10: landscape ------------------------------------------------
  // HeightField[j][i]: row j (0 the front, 31 the back), column i; every
  // height lies in 0..95.
  uint8_t HeightField[32][128] = {};

  // --- scene 11: glowing greetings ------------------------------------------------
  // (none yet)

  // --- heap blocks ------------------------------------------------------------
  platform::Linear MusicWorkArea = 0;        // 0 while not allocated

  // --- Sound Blaster port set, written by every DetectBlaster -----------------
  uint16_t DspResetPort = 0;
  uint16_t DspReadDataPort = 0;
  uint16_t DspWritePort = 0;
  uint16_t DspWriteStatusPort = 0;
  uint16_t DspReadStatusPort = 0;

  // --- music player globals (outside the work area) ------------------------
  uint8_t OplPresent = 0;
  uint8_t FrequencyRestore[9] = {};
  platform::InterruptVector SavedTimerVector;
  platform::Linear ModulePointer = 0;
  platform::Linear WorkAreaPointer = 0;
  uint8_t RhythmRegister = 0;
  uint8_t BreakPending = 0;
  uint8_t BreakRow = 0;
  uint8_t BreakOrder = 0;

  // --- built-in blocks in the memory image (placed by the program loader) -----
  // Physical addresses, so the DMA controller can read the samples and the
  // player can keep 16-bit offsets into the module.
  platform::Linear OpeningSample = 0;        // 5,943 bytes, changed in place
  platform::Linear WordSample = 0;           // 819 bytes
  platform::Linear ClosingSample = 0;        // 23,134 bytes
  platform::Linear MusicModule = 0;          // the packed music module

  // --- instrumentation ---------------------------------------------------------
  ShowObserver* Observer = nullptr;
};

// The PC and the data segment of the program that runs in this thread.
platform::Pc& Pc();
Globals& G();

// Binds a PC and a fresh data segment for the lifetime of the object, so the
// intro's routines (and tests of them) reach them through Pc() and G().
class Session {
 public:
  explicit Session(platform::Pc& pc);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Globals& globals() { return globals_; }

 private:
  Globals globals_;
  platform::Pc* previous_pc_;
  Globals* previous_globals_;
};

}  // namespace intro
