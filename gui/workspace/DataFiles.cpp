/*
 * Finds a shipped data file or folder by its relative path under a short list of share roots. It
 * returns the first match as a cleaned absolute path, or an empty string when nothing matches.
 */
#include "gui/workspace/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Set by the build (cmake/Packaging.cmake); empty when unknown.
#ifndef ZEB7_INSTALL_DATADIR
#define ZEB7_INSTALL_DATADIR ""
#endif
#ifndef ZEB7_BUILD_DATADIR
#define ZEB7_BUILD_DATADIR ""
#endif

namespace zeb7::gui {

namespace {

// The first of the share folders that holds `relative`.
QString Find(const QString& relative) {
  QStringList bases;
  // The folder beside the program is tried only when a QCoreApplication exists, because
  // applicationDirPath needs one.
  if (QCoreApplication::instance()) bases << QCoreApplication::applicationDirPath() + "/../share";
  bases << QString::fromUtf8(ZEB7_INSTALL_DATADIR) << QString::fromUtf8(ZEB7_BUILD_DATADIR);
  for (const QString& base : bases) {
    // A build macro left empty adds no root.
    if (base.isEmpty()) continue;
    const QFileInfo f(base + "/" + relative);
    if (f.exists()) return QDir::cleanPath(f.absoluteFilePath());
  }
  return {};
}

}  // namespace

QString ShippedDataDir() { return Find("zeb7"); }

QString DemoProjectPath() { return Find("zeb7/Demo.kvt"); }

QString ManualDir() {
  const QString index = Find("doc/zeb7/manual/index.md");
  // The manual folder is found through its index.md, so a folder without that file counts as
  // missing.
  return index.isEmpty() ? QString() : QFileInfo(index).absolutePath();
}

}  // namespace zeb7::gui
