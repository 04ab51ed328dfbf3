#pragma once

#include <QString>
#include <string_view>

// Folders that the desktop shows as one item (application bundles, plug-ins,
// libraries of media apps, document packages): the finders measure them whole but
// never list what is inside. Recognised by the folder's extension, in any case.
namespace packages {

bool isPackageName(std::string_view folderName);
bool isPackageName(const QString &folderName);

} // namespace packages
