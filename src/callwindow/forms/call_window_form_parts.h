#pragma once

#include <string>

#include "core/folders.h"
#include "forms/form_helpers.h"

// Small helpers the Call Details window's files share.
namespace dravenly::forms {

// Where the window's pictures are: "bitmaps/" beside the program.
inline std::string PicturesFolder() {
  return GetProgramFolder() + "bitmaps/";
}

}  // namespace dravenly::forms
