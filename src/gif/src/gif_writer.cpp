// The block layout of a GIF file: signature, logical screen, colour tables, frames, trailer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_stream.h"
#include "gif/lzw_encoder.h"

namespace clipsmith {

// ---- TGIFStream / TGIFWriter ----

std::size_t TGIFStream::Read(void*, std::size_t) { throw GIFException(gifmsg::sInvalidStream); }
// Every base operation fails with the invalid-stream error; only Warning has shared behaviour
// here.
std::size_t TGIFStream::Write(const void*, std::size_t) { throw GIFException(gifmsg::sInvalidStream); }
std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin) { throw GIFException(gifmsg::sInvalidStream); }
std::int64_t TGIFStream::Size() { throw GIFException(gifmsg::sInvalidStream); }

// Warnings are dropped when no handler is set; the handler always gets a null sender.
void TGIFStream::Warning(TGIFSeverity severity, const std::string& msg) {
  if (FOnWarning) FOnWarning(nullptr, severity, msg);
}

// Pending bytes still go out as a last sub-block when the writer is destroyed.
TGIFWriter::~TGIFWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // Only reached while another error is already on its way out; that one is reported.
  }
}

// Byte 0 of the 256-byte buffer holds the length, so each sub-block carries up to 255 data bytes.
// Starting from a count of 1, 300 bytes are sent as one full 255-byte block, and 45 bytes stay
// pending. The whole count is always reported as written.
std::size_t TGIFWriter::Write(const void* buffer, std::size_t count) {
  auto* p = static_cast<const std::uint8_t*>(buffer);
  std::size_t left = count;
  while (left > 0) {
    FNeedsFlush = true;
    std::size_t n = std::min<std::size_t>(left, std::size_t(256 - FBufferCount));
    std::copy_n(p, n, FBuffer.begin() + FBufferCount);
    FBufferCount += int(n);
    p += n;
    left -= n;
    if (FBufferCount == 256) FlushBuffer();
  }
  return count;
}

void TGIFWriter::FlushBuffer() {
  // A count of 1 means only the length slot is filled, so an empty sub-block is never sent from
  // here.
  if (!FNeedsFlush || FBufferCount <= 1) return;
  FBuffer[0] = std::uint8_t(FBufferCount - 1);
  const int n = FBufferCount;
  // The state is reset before the stream write, so if that write throws, the destructor's flush
  // finds nothing to resend.
  FBufferCount = 1;
  FNeedsFlush = false;
  FStream.WriteBuffer(FBuffer.data(), std::size_t(n));
}

// ---- blocks ----

void TGIFHeader::SaveToStream(TStream& stream) {
  // The attached image's version wins over the header's own; an unknown version means there is
  // nothing to save.
  const TGIFVersion version = FImage ? FImage->Version() : Version();
  if (version == TGIFVersion::gvUnknown) throw GIFException(gifmsg::sNoFrames);
  stream.WriteBuffer(version == TGIFVersion::gv87a ? "GIF87a" : "GIF89a", 6);
  // The global colour table bit is tested only after Prepare has run.
  Prepare();
  stream.WriteBuffer(&FLogicalScreenDescriptor, sizeof FLogicalScreenDescriptor);
  if (FLogicalScreenDescriptor.PackedFields & lsdGlobalColorTable) FColorMap.SaveToStream(stream);
}

void TGIFImageList::SaveToStream(TStream& stream) {
  const int n = Count();
  // This is 0 when there is no image or no frame.
  const int imageBits = FImage && n > 0 ? FImage->CodeSizeWithoutLocalMap() : 0;
  for (int i = 0; i < n; ++i) {
    Items(i)->SaveToStream(stream, imageBits);
    // (i + 1) * 100 / n, rounded to the nearest integer
    int percent = int((std::int64_t(i + 1) * 200 + n) / (2 * std::int64_t(n)));
    // With 3 frames the reports are 33, 67 and 100.
    if (FImage) FImage->Progress(this, TProgressStage::psRunning, percent, false, {}, gifmsg::sProgressSaving);
  }
}

void TGIFFrame::SaveToStream(TStream& stream) {
  // A frame with a local colour map passes 0, and so does a frame with no image.
  SaveToStream(stream, FColorMap.Count() == 0 && FImage ? FImage->CodeSizeWithoutLocalMap() : 0);
}

void TGIFFrame::SaveToStream(TStream& stream, int imageBitsPerPixel) {
  FExtensions.SaveToStream(stream);
  // An empty frame's extensions stand in the file without an image.
  if (Empty()) return;
  PrepareDescriptor();
  stream.WriteBuffer(&FImageDescriptor, sizeof FImageDescriptor);
  FColorMap.SaveToStream(stream);

  int bits, colors;
  WriterCodeSize(imageBitsPerPixel, bits, colors);
  if (FEncoded) {
    const TEncodedRef& e = *FEncoded;
    // The stored encoding is reused only if bit width, colour count and interlacing all still
    // match.
    if (e.Bits == bits && e.Colors == colors && e.Interlaced == Interlaced()) {
      // Encoded for exactly this: the stored bytes are what the encoder would write.
      constexpr std::size_t kChunk = 64 * 1024;
      // Copies go through a buffer of at most 64 KB, so a stored size of 150000 is copied as
      // 65536, 65536 and 18928 bytes.
      std::vector<std::uint8_t> chunk(std::min(kChunk, e.Size));
      for (std::size_t done = 0; done < e.Size;) {
        const std::size_t n = std::min(chunk.size(), e.Size - done);
        e.Store->Read(e.Offset + done, std::span(chunk.data(), n));
        stream.WriteBuffer(chunk.data(), n);
        done += n;
      }
      return;
    }
    // The colour map or the interlacing changed since: encoded afresh from the pixels.
    Expand();
  }
  TFastLZWEncoder encoder;
  if (FImage) {
    TGIFImage* image = FImage;
    // The image pointer is captured by value, so encoder warnings reach the image's Warning.
    encoder.FOnWarning = [image](TPersistent* sender, TGIFSeverity s, const std::string& m) {
      image->Warning(sender, s, m);
    };
  }
  encoder.Compress(stream, bits, Width(), Height(), Interlaced(), FData.get(), colors);
}

void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteByte(0x3B); }

void TGIFImage::SaveToStream(TStream& stream) {
  // An ending report is always sent, and it says 100 only when the trailer was written. Modified
  // is cleared only on success, and a failure is rethrown after its report.
  Progress(this, TProgressStage::psStarting, 0, false, {}, gifmsg::sProgressSaving);
  int percent = 0;
  try {
    FHeader.SaveToStream(stream);
    FImages.SaveToStream(stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(stream);
    Modified = false;
    percent = 100;
  } catch (...) {
    Progress(this, TProgressStage::psEnding, percent, true, {}, gifmsg::sProgressSaving);
    throw;
  }
  Progress(this, TProgressStage::psEnding, percent, true, {}, gifmsg::sProgressSaving);
}

}  // namespace clipsmith
