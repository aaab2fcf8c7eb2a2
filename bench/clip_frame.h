// A frame of a real clip for the benchmarks: the ffmpeg command generates a short video from one
// of its lavfi test sources, then decodes a frame of it scaled to 640x480 bgra.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/bitmap.h"

namespace clipsmith::bench {

constexpr int kWidth = 640, kHeight = 480;

inline void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A frame of the clip made from the lavfi source, in the display's native 32-bit format.
inline const TBitmap& ClipFrame(const std::string& source) {
  static std::map<std::string, TBitmap> frames;
  auto it = frames.find(source);
  if (it != frames.end()) return it->second;

  const auto dir = std::filesystem::temp_directory_path() / ("clipsmith-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto clip = (dir / "clip.mp4").string();
  const auto raw = (dir / "frame.bgra").string();
  Run("ffmpeg -nostdin -y -v error -f lavfi -i '" + source + "=size=800x600:rate=25' -t 2 -c:v libx264 " +
      "-pix_fmt yuv420p '" + clip + "'");
  Run("ffmpeg -nostdin -y -v error -ss 1 -i '" + clip + "' -frames:v 1 -vf scale=640:480 -pix_fmt bgra -f rawvideo '" +
      raw + "'");
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  if (bytes.size() != std::size_t(kWidth) * kHeight * 4) throw std::runtime_error("unexpected frame size");

  TBitmap b(kWidth, kHeight, TPixelFormat::pfDevice);
  for (int y = 0; y < kHeight; ++y) std::memcpy(b.ScanLine(y), bytes.data() + std::size_t(y) * kWidth * 4, kWidth * 4);
  return frames.emplace(source, std::move(b)).first->second;
}

}  // namespace clipsmith::bench
