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

bool CanOpen(const platform::WaveFormatInfo& in, const platform::WaveFormatInfo& out) {
  return platform::OpenAcmStream(in, out, nullptr) == platform::AcmResult::Ok;
}

}  // namespace

// Steps.

TMiniConvertor::TMiniConvertor(const platform::WaveFormatInfo& in, const platform::WaveFormatInfo& out)
    : in_(in), out_(out) {}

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

bool TMiniConvertor::AddToSourceBuffer(const uint8_t* data, size_t length) {
  if (source_.size() < used_ + length) {
    if (prepared_) {
      WriteLog(1, "TMiniConvertor.AddToSourceBuffer: audio too large: AudioDataSize = " +
                      std::to_string(length) + "; SourceBufferUsed = " + std::to_string(used_) +
                      "; SourceBufferSize = " + std::to_string(source_.size()));
      GRecordingFailed = true;
      overflowed_ = true;
      return false;
    }
    source_.resize(std::max(kMinimumSourceBytes, 2 * (used_ + length)));
  }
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

std::span<const uint8_t> TMiniConvertor::ConvertAudio() {
  const size_t estimate = stream_->MaxOutputBytes(used_);
  if (estimate == 0) {
    WriteLog(1, "TMiniConvertor.ConvertAudio: Exiting prematurely: MMR = 0; EstOutputSize = 0");
    return {};
  }
  size_t consumed = 0, produced = 0;
  const platform::AcmResult result =
      stream_->Convert(source_.data(), used_, output_.data(), output_.size(), consumed, produced);
  if (result != platform::AcmResult::Ok) throw EACMConversionError(AcmErrorText(static_cast<int>(result)));
  // A partial block waits for the rest of it.
  std::memmove(source_.data(), source_.data() + consumed, used_ - consumed);
  used_ -= consumed;
  return {output_.data(), produced};
}

std::span<const uint8_t> TMiniConvertor::Convert(const uint8_t* data, size_t length) {
  if (!stream_) throw EACMConversionError("Cannot perform this action while not active.");
  if (!AddToSourceBuffer(data, length)) return {};
  if (!prepared_ && !PrepareHeader()) return {};
  return ConvertAudio();
}

std::span<const uint8_t> TMiniConvertor::Finish() {
  if (!stream_ || !prepared_) return {};
  return {output_.data(), stream_->Finish(output_.data(), output_.size())};
}

// Convertor.

TdeAudioConvertor::TdeAudioConvertor() = default;

// Emitting from here would call an owner that is already half torn down
// (a callback into its members, observers beside it): the steps close
// without giving what they still hold.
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
      steps_.push_back(std::make_unique<TMiniConvertor>(nodes[i], nodes[i + 1]));
      steps_.back()->Open(FRequestRealTime);
    }
  } catch (...) {
    steps_.clear();
    throw;
  }
  open_ = true;
}

void TdeAudioConvertor::Close() {
  if (!open_) return;
  // Whatever the steps still hold goes through the rest of the chain.
  std::vector<uint8_t> carried;
  for (size_t i = 0; i < steps_.size(); ++i) carried = DrainStep(i, carried);
  open_ = false;
  for (const auto& step : steps_) overflowed_ = overflowed_ || step->overflowed();
  steps_.clear();
  if (!carried.empty()) {
    final_output_ = std::move(carried);
    Publish(final_output_);
  }
}

// Feeds step `index` what the steps before it gave at their end, in pieces
// no larger than its source buffer was sized for, and returns everything it
// gives back, its own end included.
std::vector<uint8_t> TdeAudioConvertor::DrainStep(size_t index, const std::vector<uint8_t>& carried) {
  TMiniConvertor& step = *steps_[index];
  const size_t upstream = index > 0 ? steps_[index - 1]->output_capacity() : 0;
  step.SetUpstreamBytes(upstream);
  std::vector<uint8_t> out;
  const size_t piece = upstream > 0 ? upstream : carried.size();
  for (size_t at = 0; at < carried.size(); at += piece) {
    const auto converted = step.Convert(carried.data() + at, std::min(piece, carried.size() - at));
    out.insert(out.end(), converted.begin(), converted.end());
  }
  for (;;) {  // a full buffer may leave more behind
    const auto tail = step.Finish();
    out.insert(out.end(), tail.begin(), tail.end());
    if (tail.empty() || tail.size() < step.output_capacity()) return out;
  }
}

bool TdeAudioConvertor::Overflowed() const {
  return overflowed_ ||
         std::any_of(steps_.begin(), steps_.end(), [](const auto& step) { return step->overflowed(); });
}

std::span<const uint8_t> TdeAudioConvertor::Convert(const uint8_t* data, size_t length) {
  if (!open_) throw EACMConversionError("Cannot perform this action while not active.");
  std::span<const uint8_t> block(data, length);
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (i > 0) steps_[i]->SetUpstreamBytes(steps_[i - 1]->output_capacity());
    block = steps_[i]->Convert(block.data(), block.size());
    if (block.empty()) break;
  }
  last_output_ = block;
  if (!block.empty()) Publish(block);
  return block;
}

void TdeAudioConvertor::Publish(std::span<const uint8_t> output) {
  last_output_ = output;
  subject_.Emit(FFormatOut, output.data(), output.size());
  if (OnAudioConverted) OnAudioConverted(output.data(), output.size());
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
    Close();
    SetFormatIn(format);
    Open();
  }
  Convert(data, length);
}

}  // namespace dravenly
