/*
 * Holds a scope recording and moves it to and from a binary file. An upload from the device is
 * filled point by point with StoreUploadValue and published whole with AcceptUpload.
 * EncodeOscillogram writes a header, all samples and the display settings through TOrvWriter, and
 * DecodeOscillogram reads them back in the same order, checking each part. SaveOscillogram and
 * LoadOscillogram join these to the atomic writer and the bounded file reader.
 */
#include "scope/OscillData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "scope/OrvStrm.h"

namespace zeb7 {

namespace {

// LoadOscillogram refuses a larger file before decoding any of it.
constexpr size_t kMaxFileSize = 64u << 20;  // far beyond any file the writer makes


}  // namespace

// A test pattern fills the samples before any upload: channel 2, point 70 holds 2000 + 10 * (70 %
// 64) = 2060.
TOscillData::TOscillData() {
  for (int32_t i = 0; i < kOscChannels; ++i) {
    for (int32_t j = 0; j < kOscPoints; ++j)
      iaRecorderData[static_cast<size_t>(i)][static_cast<size_t>(j)] = static_cast<int16_t>(1000 * i + 10 * (j % 64));
    asName[static_cast<size_t>(i)] = "Kanal" + std::to_string(i);
    aboChecked[static_cast<size_t>(i)] = true;
  }
}

double TOscillData::ChannelValue(uint32_t iChannel) const {
  // Both the channel and the current point iActPoint are checked, so a bad index throws
  // std::out_of_range instead of reading outside the arrays.
  if (iChannel >= static_cast<uint32_t>(kOscChannels) || iActPoint < 0 || iActPoint >= kOscPoints)
    throw std::out_of_range("Unzulässiger Feldindex in Formel");
  return iaRecorderData[iChannel][static_cast<size_t>(iActPoint)];
}

void TOscillData::StoreUploadValue(int32_t iIndex, int32_t iChannel, int32_t iValue) {
  // Negative indexes are refused as well: they would write before the buffer.
  if (iIndex < 0 || iIndex >= kOscPoints || iChannel < 0 || iChannel >= kOscChannels) return;
  iaUploadBuffer[static_cast<size_t>(iChannel)][static_cast<size_t>(iIndex)] = static_cast<int16_t>(iValue);
}

// The displayed samples change only here, so a half-received upload is never shown.
void TOscillData::AcceptUpload(int32_t iRecorder) {
  iUploadRecorder = iRecorder;
  iaRecorderData = iaUploadBuffer;
}

// The field order is the file format: DecodeOscillogram reads in exactly this order, so both must
// change together.
std::vector<uint8_t> EncodeOscillogram(const TOscillData& data) {
  TOrvWriter w;
  w.WriteLong(kRcgMagic);
  w.WriteWord(kRcgVersion);
  w.WriteWord(static_cast<uint16_t>(data.iUploadRecorder));
  w.WriteWord(kOscChannels);
  w.WriteWord(kOscPoints);
  for (const auto& channel : data.iaRecorderData)
    for (int16_t v : channel) w.WriteWord(static_cast<uint16_t>(v));
  for (const auto& s : data.asFormula) w.WriteString(s);
  for (const auto& s : data.asName) w.WriteString(s);
  for (bool b : data.aboChecked) w.WriteBool(b);
  w.WriteInteger(data.iZoomXIndex);
  w.WriteInteger(data.iZoomYIndex);
  w.WriteInteger(data.iMaxYIndex);
  w.WriteInteger(data.iMinYIndex);
  return w.Bytes();
}

bool DecodeOscillogram(std::span<const uint8_t> bytes, TOscillData& data, std::string& sError) {
  TOrvReader r(bytes);
  // The header size is checked before anything is read.
  if (bytes.size() < kRcgHeaderSize) {
    sError = "file too short for an oscillogram header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  uint32_t lMagic = 0;
  uint16_t wVersion = 0, wRecorder = 0, wChannels = 0, wPoints = 0;
  r.ReadLong(lMagic);
  if (lMagic != kRcgMagic) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "not an oscillogram file: magic number 0x%08X, expected 0x%08X", lMagic,
                  kRcgMagic);
    sError = buf;
    return false;
  }
  r.ReadWord(wVersion);
  r.ReadWord(wRecorder);
  r.ReadWord(wChannels);
  r.ReadWord(wPoints);
  if (wVersion != kRcgVersion) {
    sError = "unsupported oscillogram format " + std::to_string(wVersion) + " (expected " +
             std::to_string(kRcgVersion) + ")";
    return false;
  }
  // Channel and point counts are fixed by the build; a file of any other layout is refused, not
  // resized.
  if (wChannels != kOscChannels || wPoints != kOscPoints) {
    sError = "unexpected layout: " + std::to_string(wChannels) + " channels of " + std::to_string(wPoints) +
             " points (expected " + std::to_string(kOscChannels) + " of " + std::to_string(kOscPoints) + ")";
    return false;
  }
  // The sample block is size-checked before filling, so a cut-off file gets this message instead
  // of a reader error.
  if (r.Remaining() < kRcgSamplesSize) {
    sError = "file ends inside the samples (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }

  // Decoding goes into a copy, so data is untouched on every failure path below.
  TOscillData d = data;
  d.iUploadRecorder = static_cast<int16_t>(wRecorder);
  for (auto& channel : d.iaRecorderData)
    for (int16_t& v : channel) {
      uint16_t w = 0;
      r.ReadWord(w);
      v = static_cast<int16_t>(w);
    }
  for (auto& s : d.asFormula) r.ReadString(s);
  for (auto& s : d.asName) r.ReadString(s);
  for (size_t i = 0; i < d.aboChecked.size(); ++i) {
    bool b = false;
    r.ReadBool(b);
    d.aboChecked[i] = b;
  }
  // Each stored combo choice must be -1 or an index into its item list.
  struct {
    int32_t* p;
    const char* name;
    size_t items;
  } combos[] = {{&d.iZoomXIndex, "zoom X", kZoomItems.size()},
                {&d.iZoomYIndex, "zoom Y", kZoomItems.size()},
                {&d.iMaxYIndex, "max Y", kMaxYItems.size()},
                {&d.iMinYIndex, "min Y", kMinYItems.size()}};
  for (auto& c : combos) {
    const size_t pos = r.Position();
    // The position is taken before the read, so the message points at the bad value. A failed read
    // skips the range check and is reported below by Failed.
    if (r.ReadInteger(*c.p) && (*c.p < -1 || *c.p >= static_cast<int32_t>(c.items))) {
      sError = "offset " + std::to_string(pos) + ": " + c.name + " choice " + std::to_string(*c.p) +
               " is not an item index";
      return false;
    }
  }
  if (r.Failed()) {
    sError = r.ErrorText();
    return false;
  }
  // Bytes left over after the last field make the file invalid, even though every field read well.
  if (r.Remaining() != 0) {
    sError = std::to_string(r.Remaining()) + " unexpected bytes after the last item (offset " +
             std::to_string(r.Position()) + ")";
    return false;
  }
  // The current point is not stored in the file; the caller's one is kept.
  d.iActPoint = data.iActPoint;
  data = d;
  return true;
}

bool SaveOscillogram(const std::string& sFileName, const TOscillData& data, std::string& sError) {
  const std::vector<uint8_t> bytes = EncodeOscillogram(data);
  return WriteFileAtomically(
      sFileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), sError);
}

// Read errors already name the file; decode errors get it as a prefix.
bool LoadOscillogram(const std::string& sFileName, TOscillData& data, std::string& sError) {
  std::string text;
  if (!ReadRegularFile(sFileName, kMaxFileSize, text, sError)) return false;
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  if (!DecodeOscillogram(bytes, data, sError)) {
    sError = "\"" + sFileName + "\": " + sError;
    return false;
  }
  return true;
}

}  // namespace zeb7
