/*
 * Decides whether a folder name ends in one of a fixed set of package extensions. The name is
 * split at its last dot, and the part after it is lowered and looked up in a lower-case table. The
 * QString overload encodes the name with QFile::encodeName and hands the bytes to the string_view
 * overload.
 */
#include "core/PackageNames.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>

namespace packages {

namespace {

// Lower case.
constexpr std::array<std::string_view, 36> kExtensions = {
    "app",          "appex",        "aplibrary",   "band",       "bundle",        "component",
    "docset",       "dsym",         "fcpbundle",   "imovielibrary", "kext",       "key",
    "logicx",       "mdimporter",   "mpkg",        "numbers",    "pages",         "photolibrary",
    "photoslibrary", "playground",  "plugin",      "prefpane",   "qlgenerator",   "rtfd",
    "saver",        "scptd",        "sparsebundle", "tvlibrary", "wdgt",          "xcarchive",
    "xcdatamodeld", "xcodeproj",    "xctest",      "xcworkspace", "xpc",          "musiclibrary",
};

bool knownExtension(std::string_view ext)
{
    // No listed extension is longer than 16 characters, so longer text is refused before it is
    // copied into the 16-byte buffer.
    if (ext.empty() || ext.size() > 16)
        return false;
    char lower[16];
    // Characters go through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    for (size_t i = 0; i < ext.size(); ++i)
        lower[i] = char(std::tolower(static_cast<unsigned char>(ext[i])));
    const std::string_view l(lower, ext.size());
    return std::find(kExtensions.begin(), kExtensions.end(), l) != kExtensions.end();
}

} // namespace

bool isPackageName(std::string_view folderName)
{
    const size_t dot = folderName.rfind('.');
    // A dot at position 0 marks a hidden name such as ".app" rather than an extension. "Foo.app"
    // splits at 3 and looks up "app". A trailing dot leaves an empty extension, which
    // knownExtension refuses.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return knownExtension(folderName.substr(dot + 1));
}

bool isPackageName(const QString &folderName)
{
    const QByteArray encoded = QFile::encodeName(folderName);
    return isPackageName(std::string_view(encoded.constData(), size_t(encoded.size())));
}

} // namespace packages
