#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <map>
#include <string>

namespace dravenly {

// The window's pictures, read from the "bitmaps" folder beside the program.
// The colour of each picture's pixel (15, 15) is its transparent colour. A
// picture that cannot be read is logged and stays empty: the window works
// without it.
class TListPictures {
 public:
  // The previous-calls list's six: "incoming", "outgoing", "voicemail",
  // "phonecall", "voicechat" and "audio".
  static constexpr const char* kNames[] = {"incoming",  "outgoing",  "voicemail",
                                           "phonecall", "voicechat", "audio"};

  void Load(const std::string& folder);
  // An empty icon for an unknown or missing name.
  QIcon Icon(const std::string& name) const;
  bool Has(const std::string& name) const { return pictures_.count(name) != 0; }

  // One picture file, the colour at `transparent_at` made transparent; null
  // when it cannot be read.
  static QPixmap LoadPicture(const std::string& path, QPoint transparent_at = {15, 15});
  // The tray and window icon ("dravenly.xpm" in the same folder; its corner
  // colour is the transparent one).
  static QIcon ProgramIcon(const std::string& folder);

 private:
  std::map<std::string, QIcon> pictures_;
};

}  // namespace dravenly
