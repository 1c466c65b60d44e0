// A stand-in for tz_wmf.so that the binding must cope with: built once
// without WMF_GetFormat, once with an initialisation that fails and once
// reporting string lengths no text has and counts no list needs.

#include <climits>
#include <cstring>
#include <string>

#include "tz_wmf/tz_wmf.h"

namespace {

int32_t Text(const char16_t* text, char16_t* buffer, int32_t* length) {
#ifdef HUGE_LENGTHS
  (void)text, (void)buffer;
  *length = INT32_MAX;
  return WMF_OK;
#endif
  const auto size = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
  const int32_t capacity = *length;
  *length = size;
  if (!buffer) return WMF_OK;
  if (capacity < size + 1) return WMF_E_BUFFER_TOO_SMALL;
  std::memcpy(buffer, text, (size + 1) * sizeof(char16_t));
  return WMF_OK;
}

}  // namespace

WMF_API int32_t WMF_Initialize(void) {
#ifdef FAIL_INITIALIZE
  return WMF_E_FAIL;
#else
  return WMF_OK;
#endif
}
WMF_API void WMF_Finalize(void) {}
WMF_API int32_t WMF_GetLastErrorMessage(char16_t* text, int32_t* length) {
  return Text(u"no codecs here", text, length);
}
WMF_API int32_t WMF_GetCodecCount(void) {
#ifdef HUGE_LENGTHS
  return INT32_MAX;
#endif
  return 1;
}
WMF_API int32_t WMF_GetCodec(int32_t, char16_t* codec, int32_t* length) {
  return Text(u"Test Codec", codec, length);
}
WMF_API int32_t WMF_GetFormatCount(const char16_t*) {
#ifdef HUGE_LENGTHS
  return INT32_MAX;
#endif
  return 1;
}
#ifndef LACK_GET_FORMAT
WMF_API int32_t WMF_GetFormat(const char16_t*, int32_t, char16_t* format, int32_t* length) {
  return Text(u"Test Format", format, length);
}
#endif
