// The probe of quillmere_probed: with QM_E2E_PROBE=<file> set, every frame that ends at least 50 ms after
// the last one written is written to <file> (to a temporary file first, then renamed over it, so a reader
// always sees one whole frame): its items and texts as probe/probe_recorder.hpp records them. Without the
// variable nothing is recorded. ImGui::Render is wrapped at link time: the frame ends there. Every frame
// counts towards the numbers of gaps over 100 ms and over 1 s between the ends of two frames, and towards
// the longest frame (ImGui::NewFrame, also wrapped, to the end of ImGui::Render) since a test last made the
// file <file>.mark (which the probe then removes).
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probe/probe_recorder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(50);

struct Probe {
  std::string path;  // empty: off
  ProbeFrame frame;
  bool recording = false;
  Clock::time_point last_write{};
  Clock::time_point last_frame{};
  int long_gaps = 0;
  int stalls = 0;
  Clock::time_point frame_start{};
  Clock::duration longest_frame{};
  std::string mark;  // <path>.mark
};

Probe& probe() {
  static Probe p = [] {
    Probe p;
    if (const char* path = std::getenv("QM_E2E_PROBE"); path != nullptr) {
      p.path = path;
      p.mark = p.path + ".mark";
    }
    return p;
  }();
  return p;
}

void Write(Probe& p) {
  const std::string tmp = p.path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return;
  const std::string data = p.frame.Serialise();
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) == 0 && ok) std::rename(tmp.c_str(), p.path.c_str());
}

}  // namespace

extern "C" {
void __real__ZN5ImGui8NewFrameEv();

void __wrap__ZN5ImGui8NewFrameEv() {
  probe().frame_start = Clock::now();
  __real__ZN5ImGui8NewFrameEv();
}

void __real__ZN5ImGui6RenderEv();

void __wrap__ZN5ImGui6RenderEv() {
  Probe& p = probe();
  if (p.path.empty()) {
    __real__ZN5ImGui6RenderEv();
    return;
  }
  const Clock::time_point now = Clock::now();
  if (p.last_frame != Clock::time_point{}) {
    p.long_gaps += now - p.last_frame > std::chrono::milliseconds(100);
    p.stalls += now - p.last_frame > std::chrono::seconds(1);
  }
  if (p.frame_start != Clock::time_point{}) p.longest_frame = std::max(p.longest_frame, now - p.frame_start);
  // A mark starts the longest frame anew, from the next frame on.
  if (std::remove(p.mark.c_str()) == 0) p.longest_frame = {};
  p.last_frame = now;
  if (p.recording) {
    ProbeRecord(nullptr);
    p.recording = false;
    p.frame.frame = ImGui::GetFrameCount();
    p.frame.long_gaps = p.long_gaps;
    p.frame.stalls = p.stalls;
    p.frame.longest_frame_ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(p.longest_frame).count());
    Write(p);
    p.last_write = Clock::now();
  }
  __real__ZN5ImGui6RenderEv();
  // The next frame is recorded when it will end late enough to be written.
  if (Clock::now() - p.last_write >= kInterval - std::chrono::milliseconds(17)) {
    p.frame.Clear();
    ProbeRecord(&p.frame);
    p.recording = true;
  }
}
}
