#include "audio/audio_convertor.h"

#include <algorithm>
#include <cstring>

#include "audio/acm_errors.h"
#include "core/diagnostic_log.h"

namespace dravenly {

std::atomic<bool> GRecordingFailed{false};

namespace {

constexpr size_t kMinimumSourceBytes = 128'000;
constexpr size_t kFirstBlockFactor = 30;
// A block this large is no call audio (the conveyor holds 10 MiB): it is
// dropped rather than grown for.
constexpr size_t kMaximumSourceBytes = 64u << 20;

bool CanOpen(const platform::WaveFormatInfo& in, const platform::WaveFormatInfo& out) {
  return platform::OpenAcmStream(in, out, nullptr) == platform::AcmResult::Ok;
}

}  // namespace

// Steps.

TMiniConvertor::TMiniConvertor(const platform::WaveFormatInfo& in, const platform::WaveFormatInfo& out,
                               Staging staging)
    : in_(in), out_(out), staging_(staging) {}

TMiniConvertor::~TMiniConvertor() {
  Close();
}

void TMiniConvertor::Open(bool /*real_time*/) {
  std::unique_ptr<platform::AcmStream> stream;
  const platform::AcmResult result = platform::OpenAcmStream(in_, out_, &stream);
  if (result != platform::AcmResult::Ok) throw EACMConversionError(AcmErrorText(static_cast<int>(result)));
  stream_ = std::move(stream);
  Reset();
  overflowed_ = false;
}

void TMiniConvertor::Close() {
  Reset();
  stream_.reset();
}

void TMiniConvertor::Reset() {
  prepared_ = false;
  std::vector<uint8_t>().swap(source_);
  std::vector<uint8_t>().swap(output_);
  used_ = 0;
}

// Makes room for `length` more bytes once the buffers are sized: a large
// but legal block grows them (on the main thread, where encoding runs), so
// one burst of audio never costs the rest of the recording. Only a block no
// call could make is dropped and flagged.
bool TMiniConvertor::Fits(size_t length) {
  if (!prepared_ || used_ + length <= source_.size()) return true;
  if (used_ + length > kMaximumSourceBytes) {
    WriteLog(1, "TMiniConvertor.AddToSourceBuffer: audio too large: AudioDataSize = " +
                    std::to_string(length) + "; SourceBufferUsed = " + std::to_string(used_) +
                    "; SourceBufferSize = " + std::to_string(source_.size()));
    GRecordingFailed = true;
    overflowed_ = true;
    return false;
  }
  source_.resize(std::max(kMinimumSourceBytes, 2 * (used_ + length)));
  output_.resize(stream_->MaxOutputBytes(source_.size()) + stream_->FinishBytes());
  return true;
}

bool TMiniConvertor::AddToSourceBuffer(const uint8_t* data, size_t length) {
  if (!Fits(length)) return false;
  if (source_.size() < used_ + length) source_.resize(std::max(kMinimumSourceBytes, 2 * (used_ + length)));
  if (length > 0) std::memcpy(source_.data() + used_, data, length);
  used_ += length;
  return true;
}

bool TMiniConvertor::PrepareHeader() {
  const size_t estimate = used_ ? stream_->MaxOutputBytes(used_) : 0;
  if (estimate == 0) {
    WriteLog(1, "TMiniConvertor.PrepareHeader: Result = False: MMR = 0; EstOutputSize = " +
                    std::to_string(estimate));
    return false;
  }
  source_.resize(std::max(
      {kMinimumSourceBytes, kFirstBlockFactor * used_, upstream_bytes_ + stream_->InputBlockAlign()}));
  output_.resize(stream_->MaxOutputBytes(source_.size()) + stream_->FinishBytes());
  prepared_ = true;
  return true;
}

// Converts `length` bytes at `data`: the staged ones, or a block given
// whole. What the stream leaves (a partial block) waits staged.
std::span<const uint8_t> TMiniConvertor::ConvertAudio(const uint8_t* data, size_t length) {
  const size_t estimate = stream_->MaxOutputBytes(length);
  if (estimate == 0) {
    WriteLog(1, "TMiniConvertor.ConvertAudio: Exiting prematurely: MMR = 0; EstOutputSize = 0");
    return {};
  }
  const size_t align = stream_->InputBlockAlign();
  if (stream_->PassesThrough() && length % align == 0) {
    used_ = 0;
    return {data, length};
  }
  size_t consumed = 0, produced = 0;
  const platform::AcmResult result =
      stream_->Convert(data, length, output_.data(), output_.size(), consumed, produced);
  if (result != platform::AcmResult::Ok) throw EACMConversionError(AcmErrorText(static_cast<int>(result)));
  std::memmove(source_.data(), data + consumed, length - consumed);
  used_ = length - consumed;
  return {output_.data(), produced};
}

std::span<const uint8_t> TMiniConvertor::Convert(const uint8_t* data, size_t length) {
  if (!stream_) throw EACMConversionError("Cannot perform this action while not active.");
  const bool whole =
      staging_ == Staging::WhenPartial && prepared_ && used_ == 0 && length % stream_->InputBlockAlign() == 0;
  if (whole) return Fits(length) ? ConvertAudio(data, length) : std::span<const uint8_t>{};
  if (!AddToSourceBuffer(data, length)) return {};
  if (!prepared_ && !PrepareHeader()) return {};
  return ConvertAudio(source_.data(), used_);
}

std::span<const uint8_t> TMiniConvertor::Finish() {
  if (!stream_ || !prepared_) return {};
  return {output_.data(), stream_->Finish(output_.data(), output_.size())};
}

// Convertor.

TdeAudioConvertor::TdeAudioConvertor() = default;

// Emitting from here would tell observers of an owner that is already half
// torn down (members beside the convertor): the steps close without giving
// what they still hold.
TdeAudioConvertor::~TdeAudioConvertor() = default;

void TdeAudioConvertor::Open() {
  if (open_) throw EACMConversionError("Cannot perform this action while active.");
  steps_.clear();
  overflowed_ = false;
  const platform::WaveFormatInfo input = FFormatIn.Info();
  const platform::WaveFormatInfo output = FFormatOut.Info();
  std::vector<platform::WaveFormatInfo> nodes{input};
  if (CanOpen(input, output)) {
    nodes.push_back(output);
  } else {
    const auto a = platform::SuggestPcmFormat(input);
    if (!a || !CanOpen(input, *a)) throw EACMConversionError("Conversion not possible.");
    if (*a != input && *a != output) nodes.push_back(*a);
    if (CanOpen(*a, output)) {
      nodes.push_back(output);
    } else {
      const auto b = platform::SuggestPcmFormat(output);
      if (!b || !CanOpen(*a, *b) || !CanOpen(*b, output))
        throw EACMConversionError("Conversion not possible.");
      if (*b != *a && *b != output) nodes.push_back(*b);
      nodes.push_back(output);
    }
  }
  try {
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
      const auto staging = i == 0 ? TMiniConvertor::Staging::Always : TMiniConvertor::Staging::WhenPartial;
      steps_.push_back(std::make_unique<TMiniConvertor>(nodes[i], nodes[i + 1], staging));
      steps_.back()->Open(FRequestRealTime);
    }
  } catch (...) {
    steps_.clear();
    throw;
  }
  open_ = true;
}

void TdeAudioConvertor::Close() {
  Finish();
}

// Closes the chain, handing on what the steps still hold. Closed by an
// observer while told, the steps keep the block being emitted: their rest
// follows once that emit is over, after the block.
bool TdeAudioConvertor::Finish() {
  if (!open_) return true;
  open_ = false;
  Steps steps = std::move(steps_);
  steps_.clear();
  if (subject_.Emitting() && retired_.empty()) {
    retired_ = std::move(steps);
    retired_format_.Assign(FFormatOut);
    return true;
  }
  return Drain(steps, FFormatOut);
}

// Whatever `steps` still hold goes through the rest of the chain, step by
// step.
bool TdeAudioConvertor::Drain(const Steps& steps, TdeWaveFormat format) {
  for (size_t i = 0; i < steps.size(); ++i) {
    for (;;) {  // a full buffer may leave more behind
      const auto tail = steps[i]->Finish();
      if (!tail.empty() && !Run(steps, i + 1, tail, format)) return false;
      if (tail.empty() || tail.size() < steps[i]->output_capacity()) break;
    }
  }
  for (const auto& step : steps) overflowed_ = overflowed_ || step->overflowed();
  return true;
}

bool TdeAudioConvertor::DrainRetired() {
  if (retired_.empty() || subject_.Emitting()) return true;
  const Steps steps = std::move(retired_);
  retired_.clear();
  return Drain(steps, retired_format_);
}

bool TdeAudioConvertor::Overflowed() const {
  return overflowed_ ||
         std::any_of(steps_.begin(), steps_.end(), [](const auto& step) { return step->overflowed(); });
}

void TdeAudioConvertor::Convert(const uint8_t* data, size_t length) {
  if (!open_) throw EACMConversionError("Cannot perform this action while not active.");
  if (DrainRetired()) Run(steps_, 0, {data, length}, FFormatOut);
}

// Feeds `block` to the steps from `first` on, each taking what the one
// before gave, and emits what the last gives.
bool TdeAudioConvertor::Run(const Steps& steps, size_t first, std::span<const uint8_t> block,
                            TdeWaveFormat format) {
  for (size_t i = first; i < steps.size(); ++i) {
    if (i > 0) steps[i]->SetUpstreamBytes(steps[i - 1]->output_capacity());
    block = steps[i]->Convert(block.data(), block.size());
    if (block.empty()) return true;
  }
  return subject_.Emit(format, block.data(), block.size()) && DrainRetired();
}

void TdeAudioConvertor::SetFormatIn(const TdeWaveFormat& format) {
  if (open_) throw EACMConversionError("Cannot perform this action while active.");
  FFormatIn.Assign(format);
}

void TdeAudioConvertor::SetFormatOut(const TdeWaveFormat& format) {
  if (open_) throw EACMConversionError("Cannot perform this action while active.");
  FFormatOut.Assign(format);
}

void TdeAudioConvertor::SetRequestRealTime(bool value) {
  if (open_) throw EACMConversionError("Cannot perform this action while active.");
  FRequestRealTime = value;
}

void TdeAudioConvertor::AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
  if (!open_ || !(FFormatIn == format)) {
    if (!Finish()) return;
    SetFormatIn(format);
    Open();
  }
  Convert(data, length);
}

}  // namespace dravenly
