#include "CoverArt.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "CoverPicture.h"
#include "FileAddress.h"
#include "FileIo.h"
#include "PrivateFolder.h"
#include "ReplacementFile.h"

namespace app {

namespace {

constexpr std::array<const char*, 3> BesideNames = {"cover", "folder", "front"};
constexpr std::array<const char*, 3> BesideKinds = {"jpg", "jpeg", "png"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The picture file beside the song, by the names' bytes (no decoding).
std::optional<std::string> PictureBeside(const std::string& songPath) {
  const std::string folder = fileio::FolderPrefix(songPath);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  // The first name of each rank: name order, then kind order.
  constexpr std::size_t Ranks = BesideNames.size() * BesideKinds.size();
  std::array<std::string, Ranks> byRank;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::string lower = Lower(name);
    for (std::size_t rank = 0; rank < Ranks; ++rank) {
      const std::string wanted =
          std::string(BesideNames[rank / BesideKinds.size()]) + "." + BesideKinds[rank % BesideKinds.size()];
      if (lower == wanted && (byRank[rank].empty() || name < byRank[rank])) byRank[rank] = name;
    }
  }
  for (const std::string& name : byRank)
    if (!name.empty() && IsPlainFile(folder + name)) return folder + name;
  return std::nullopt;
}

// The picture written into the cache once: a file named by its bytes'
// hash is that picture already.
std::optional<std::string> Cached(const playback::CoverPicture& picture, const QString& cacheFolder) {
  if (cacheFolder.isEmpty()) return std::nullopt;
  // The player's folders in the cache are its user's alone.
  const QString own = QFileInfo(cacheFolder).path();
  if (!fileio::MakePlayerFolder(QFile::encodeName(own).toStdString()) ||
      !fileio::MakeOwnFolder(QFile::encodeName(cacheFolder).toStdString()))
    return std::nullopt;
  const std::string folder = QFile::encodeName(cacheFolder).toStdString();
  const QByteArray hash = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(picture.bytes.data()), qsizetype(picture.bytes.size())),
      QCryptographicHash::Sha256);
  const std::string target = folder + "/" + hash.toHex().toStdString() + "." + picture.extension;
  if (IsPlainFile(target)) return target;
  fileio::ReplacementFile file;
  if (file.Create(target, ".korvalen-art-") != 0) return std::nullopt;
  if (fileio::WriteAll(file.get(), picture.bytes.data(), picture.bytes.size()) != 0 || file.Commit() != 0)
    return std::nullopt;
  return target;
}

}  // namespace

CoverArt::CoverArt(QString cacheFolder, QObject* parent) : QObject(parent), cacheFolder_(std::move(cacheFolder)) {
  pool_.setMaxThreadCount(1);
}

CoverArt::~CoverArt() {
  pool_.clear();
  pool_.waitForDone();
}

QString CoverArt::DefaultCacheFolder() {
  const std::string folder = fileio::PlayerFolderIn("XDG_CACHE_HOME", ".cache");
  return folder.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(folder + "/art"));
}

QString CoverArt::Lookup(const std::string& songPath, const QString& cacheFolder) {
  if (const std::optional<playback::CoverPicture> picture = playback::ReadCoverPicture(songPath))
    if (const std::optional<std::string> file = Cached(*picture, cacheFolder)) return FileAddress(*file);
  if (const std::optional<std::string> beside = PictureBeside(songPath)) return FileAddress(*beside);
  return {};
}

void CoverArt::Find(const std::string& songPath) {
  pool_.clear();
  const QString cacheFolder = cacheFolder_;
  pool_.start([this, songPath, cacheFolder] {
    const QString address = Lookup(songPath, cacheFolder);
    const QByteArray song = QByteArray::fromStdString(songPath);
    // This object outlives the task (its destructor waits for it).
    QMetaObject::invokeMethod(this, [this, song, address] { emit found(song, address); }, Qt::QueuedConnection);
  });
}

}  // namespace app
