#include "FileDialogMemory.h"

#include <QFile>

#include "FormatLists.h"
#include "FormStorage.h"
#include "Names.h"

namespace app {

namespace {

// Every playable extension and the lists' in one filter, then each format
// alone; made once, when a dialog first asks.
const QString& PlayableFilter() {
  static const QString filter = QStringLiteral("Playable files (%1 *.m3u);;%2;;All files (*)")
                                    .arg(QString::fromStdString(formats::FilePatterns()),
                                         QString::fromStdString(formats::RowFilters()));
  return filter;
}
const QString ListFilter = QStringLiteral("Music lists (*.m3u);;Music lists of other players (*.m3u8 *.pls);;All files (*)");
const QString SaveListFilter = QStringLiteral("Music lists (*.m3u);;Music lists with titles, UTF-8 (*.m3u8);;All files (*)");
const QString ListSuffix = QStringLiteral("m3u");

std::string ToBytes(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }
QString FromBytes(const std::string& fileName) { return QFile::decodeName(QByteArray::fromStdString(fileName)); }

}  // namespace

std::vector<std::string> FileDialogMemory::ChooseFilesToAdd() {
  const QStringList chosen = Ask(openDialog_, {FileDialogOptions::Mode::OpenFiles, PlayableFilter(), {}, {}});
  std::vector<std::string> names;
  for (const QString& name : chosen) names.push_back(ToBytes(name));
  return names;
}

std::string FileDialogMemory::ChooseFolderToAdd() {
  return ToBytes(Ask(openFolderDialog_, {FileDialogOptions::Mode::OpenFolder, {}, {}, {}}).value(0));
}

std::string FileDialogMemory::ChooseListToLoad() {
  return ToBytes(Ask(openListDialog_, {FileDialogOptions::Mode::OpenFile, ListFilter, ListSuffix, {}}).value(0));
}

std::string FileDialogMemory::ChooseListToSave() {
  return ToBytes(Ask(saveListDialog_, {FileDialogOptions::Mode::Save, SaveListFilter, ListSuffix, {}}).value(0));
}

// Asked as the tag editor asks before it writes into a read-only file.
bool FileDialogMemory::ConfirmReplacingProtected(const std::string& name) {
  return dialogs_.Confirm(&owner_, QStringLiteral("Confirm"),
                          QStringLiteral("file is readonly: ") + FromBytes(name) +
                              QStringLiteral("\rReplace it with this list?"));
}

std::string FileDialogMemory::ChooseSongCopy(const std::string& song) {
  const QString pattern = u'*' + FromBytes(std::string(playlist::ExtensionOf(song)));
  saveDialog_.fileName = FromBytes(song);
  const QString filter = pattern + QStringLiteral(" (") + pattern + u')';
  return ToBytes(Ask(saveDialog_, {FileDialogOptions::Mode::Save, filter, {}, {}}).value(0));
}

void FileDialogMemory::Restore(const FormStorage& storage) {
  for (Remembered* remembered : all_) remembered->fileName = storage.ReadString(QString::fromLatin1(remembered->setting));
}

void FileDialogMemory::Save(const FormStorage& storage) const {
  for (const Remembered* remembered : all_)
    if (!remembered->fileName.isEmpty()) storage.WriteString(QString::fromLatin1(remembered->setting), remembered->fileName);
}

QStringList FileDialogMemory::Ask(Remembered& remembered, FileDialogOptions options) {
  options.fileName = remembered.fileName.isEmpty() ? remembered.initial : remembered.fileName;
  const QStringList chosen = dialogs_.ChooseFiles(&owner_, options);
  if (!chosen.isEmpty()) remembered.fileName = chosen.first();
  return chosen;
}

}  // namespace app
