#include "LocalFile.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace app {

std::optional<std::string> LocalFile(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.front() == '/') return std::string(name);
  const QByteArray bytes(name.data(), qsizetype(name.size()));
  const QString text = QString::fromUtf8(bytes);
  // fromUtf8 puts U+FFFD for a byte that is not UTF-8: the address would
  // name another file.
  if (text.toUtf8() != bytes) return std::nullopt;
  const QUrl url(text);
  if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost")) return std::nullopt;
  // The escaped path, decoded here: toLocalFile() would go through UTF-16
  // and lose the bytes of a name that is not UTF-8 ("%E9").
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (!path.startsWith('/') || path.contains('\0')) return std::nullopt;
  return path.toStdString();
}

}  // namespace app
