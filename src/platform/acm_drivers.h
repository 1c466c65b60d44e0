#pragma once

// The drivers behind OpenAcmStream. Each returns NotPossible for a pair of
// formats it does not convert.

#include <optional>

#include "platform/acm.h"

namespace dravenly::platform::acm_drivers {

bool IsValidPcm(const WaveFormatInfo& format);
bool IsValidG711(const WaveFormatInfo& format);
bool IsValidMp3(const WaveFormatInfo& format);
uint32_t Mp3Kbps(const WaveFormatInfo& format);

// A codec turns 16-bit PCM into its format and back, at the same rate and
// channels; which way a pair of formats asks for, if either.
enum class CodecDirection { Encode, Decode };
std::optional<CodecDirection> CodecDirectionOf(const WaveFormatInfo& in, const WaveFormatInfo& out,
                                               bool (*is_codec_format)(const WaveFormatInfo&));

AcmResult OpenPcmStream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream);
AcmResult OpenG711Stream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                         std::unique_ptr<AcmStream>* stream);
AcmResult OpenMp3Stream(const WaveFormatInfo& in, const WaveFormatInfo& out,
                        std::unique_ptr<AcmStream>* stream);

}  // namespace dravenly::platform::acm_drivers
