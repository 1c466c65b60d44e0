#include "callwindow/forms/list_pictures.h"

#include <QBitmap>
#include <QImage>

#include "core/diagnostic_log.h"

namespace dravenly {

QPixmap TListPictures::LoadPicture(const std::string& path, QPoint transparent_at) {
  QImage image;
  if (!image.load(QString::fromStdString(path))) {
    WriteLog(1, "Could not load picture " + path);
    return {};
  }
  QPixmap picture = QPixmap::fromImage(image);
  if (image.rect().contains(transparent_at)) {
    const QColor transparent = image.pixelColor(transparent_at);
    picture.setMask(picture.createMaskFromColor(transparent, Qt::MaskInColor));
  }
  return picture;
}

void TListPictures::Load(const std::string& folder) {
  pictures_.clear();
  for (const char* name : kNames) {
    const QPixmap picture = LoadPicture(folder + name + ".xpm");
    if (!picture.isNull()) pictures_[name] = QIcon(picture);
  }
}

QIcon TListPictures::Icon(const std::string& name) const {
  const auto found = pictures_.find(name);
  return found == pictures_.end() ? QIcon() : found->second;
}

QIcon TListPictures::ProgramIcon(const std::string& folder) {
  const QPixmap picture = LoadPicture(folder + "dravenly.xpm", {0, 0});
  return picture.isNull() ? QIcon() : QIcon(picture);
}

}  // namespace dravenly
