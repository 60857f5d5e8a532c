// A file's path as a file:// address for the desktop: each byte outside the
// unreserved set escaped, so that names in any encoding come out exact (for
// a UTF-8 name, the address QUrl::fromLocalFile gives).
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace app {

inline QString FileAddress(const std::string& path) {
  return QStringLiteral("file://") + QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

}  // namespace app
