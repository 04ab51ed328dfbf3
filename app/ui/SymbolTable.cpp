/*
 * Maps the program's symbol names to ligature strings of an embedded icon font through one static
 * hash built on first use, and turns a name into either text for QML or a QIcon of pixmaps.
 * ligature() looks a name up and falls back to a fixed glyph, logging each unknown name once;
 * icon() draws that ligature in the family that fontFamily() registers. create() registers the
 * font before QML gets the singleton, so the family exists before a screen draws its first glyph.
 * All state lives in function-local statics: the table, the set of names already warned about and
 * the family name.
 */
#include "app/ui/SymbolTable.h"

#include "app/ui/Log.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QSet>

namespace {
// The neutral glyph drawn for a name the table does not know: an empty circle,
// so a missing entry is visible without pretending to mean something.
constexpr auto kFallback = "radio_button_unchecked";
} // namespace

SymbolTable::SymbolTable(QObject *parent)
    : QObject(parent)
{
}

// Built on the first call only and returned by reference, so a lookup copies nothing. Keys match
// exactly and by case, so "Trash" is not "trash". Several names share one ligature (archivebox and
// archivebox.fill both give "archive"), so the mapping cannot be read backwards to find a symbol
// name.
const QHash<QString, QString> &SymbolTable::table()
{
    static const QHash<QString, QString> t = {
        // Sections of the window
        {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("auto_awesome_motion")},
        {QStringLiteral("rays"), QStringLiteral("flare")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("person.crop.square.filled.and.at.rectangle"), QStringLiteral("contact_mail")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("handyman")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings")},

        // Actions, states and navigation
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("tune")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("verified")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("check_box")},
        {QStringLiteral("square"), QStringLiteral("check_box_outline_blank")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("gpp_maybe")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("info")},
        {QStringLiteral("xmark.circle"), QStringLiteral("highlight_off")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dangerous")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("more_horiz")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("open_in_new")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("arrow_circle_down")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow_forward")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        {QStringLiteral("clock.arrow.2.circlepath"), QStringLiteral("manage_history")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("show_chart")},
        {QStringLiteral("binoculars"), QStringLiteral("travel_explore")},
        {QStringLiteral("bell.fill"), QStringLiteral("notifications")},
        {QStringLiteral("moon.zzz.fill"), QStringLiteral("bedtime")},
        {QStringLiteral("power"), QStringLiteral("power_settings_new")},
        {QStringLiteral("autostartstop"), QStringLiteral("motion_photos_auto")},
        {QStringLiteral("macwindow"), QStringLiteral("web_asset")},
        {QStringLiteral("link.circle.fill"), QStringLiteral("link")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("add_link")},
        {QStringLiteral("wand.and.rays"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("monitor_heart")},
        {QStringLiteral("trash"), QStringLiteral("delete")},

        // Disks and drives
        {QStringLiteral("internaldrive"), QStringLiteral("storage")},
        {QStringLiteral("externaldrive.fill"), QStringLiteral("usb")},
        {QStringLiteral("externaldrive.badge.plus"), QStringLiteral("drive_file_move")},
        {QStringLiteral("externaldrive.connected.to.line.below"), QStringLiteral("usb")},
        {QStringLiteral("externaldrive.fill.badge.timemachine"), QStringLiteral("settings_backup_restore")},
        {QStringLiteral("externaldrive.trianglebadge.exclamationmark"), QStringLiteral("usb_off")},
        {QStringLiteral("externaldrive.fill.trianglebadge.exclamationmark"), QStringLiteral("sd_card_alert")},
        {QStringLiteral("memorychip"), QStringLiteral("memory")},

        // Files and folders
        {QStringLiteral("doc"), QStringLiteral("description")},
        {QStringLiteral("doc.text"), QStringLiteral("article")},
        {QStringLiteral("doc.text.below.ecg"), QStringLiteral("summarize")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("find_in_page")},
        {QStringLiteral("doc.richtext"), QStringLiteral("picture_as_pdf")},
        {QStringLiteral("doc.zipper"), QStringLiteral("folder_zip")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        {QStringLiteral("doc.on.doc.fill"), QStringLiteral("file_copy")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.gear"), QStringLiteral("folder_special")},
        {QStringLiteral("folder.fill.badge.gearshape"), QStringLiteral("settings_applications")},
        {QStringLiteral("archivebox"), QStringLiteral("archive")},
        {QStringLiteral("archivebox.fill"), QStringLiteral("archive")},
        {QStringLiteral("shippingbox"), QStringLiteral("inventory_2")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("inventory_2")},
        {QStringLiteral("cube.fill"), QStringLiteral("widgets")},
        {QStringLiteral("cube.transparent.fill"), QStringLiteral("view_in_ar")},
        {QStringLiteral("menubar.dock.rectangle"), QStringLiteral("desktop_mac")},
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("photo_library")},
        {QStringLiteral("play.rectangle"), QStringLiteral("smart_display")},
        {QStringLiteral("music.note"), QStringLiteral("music_note")},
        {QStringLiteral("film"), QStringLiteral("movie")},
        {QStringLiteral("film.stack"), QStringLiteral("video_library")},
        {QStringLiteral("camera"), QStringLiteral("photo_camera")},
        {QStringLiteral("paintbrush"), QStringLiteral("brush")},
        {QStringLiteral("eye"), QStringLiteral("visibility")},

        // Applications, devices and people
        {QStringLiteral("app.badge"), QStringLiteral("apps")},
        {QStringLiteral("app.fill"), QStringLiteral("apps")},
        {QStringLiteral("app.gift"), QStringLiteral("card_giftcard")},
        {QStringLiteral("iphone"), QStringLiteral("phone_iphone")},
        {QStringLiteral("iphone.gen3"), QStringLiteral("smartphone")},
        {QStringLiteral("iphone.gen3.circle.fill"), QStringLiteral("phonelink")},
        {QStringLiteral("candybarphone"), QStringLiteral("phone_android")},
        {QStringLiteral("applewatch"), QStringLiteral("watch")},
        {QStringLiteral("hammer"), QStringLiteral("build")},
        {QStringLiteral("hammer.fill"), QStringLiteral("construction")},
        {QStringLiteral("swift"), QStringLiteral("developer_mode")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("account_circle")},
        {QStringLiteral("globe"), QStringLiteral("public")},
        {QStringLiteral("safari"), QStringLiteral("explore")},
        {QStringLiteral("envelope"), QStringLiteral("mail_outline")},
        {QStringLiteral("envelope.fill"), QStringLiteral("mail")},
        {QStringLiteral("mug.fill"), QStringLiteral("local_cafe")},
    };
    return t;
}

// One hash lookup with constFind, compared against the end of the same static table; a known name
// returns its ligature and nothing is logged.
QString SymbolTable::ligature(const QString &symbol)
{
    const auto it = table().constFind(symbol);
    if (it != table().cend())
        return it.value();
    // Warn once per name: a missing entry is a developer's slip, not a user's problem.
    static QSet<QString> warned;
    // The set only grows, so each unknown name is logged the first time it misses and never again:
    // calling ligature("foo") three times logs one warning but returns the fallback all three
    // times.
    if (!warned.contains(symbol)) {
        warned.insert(symbol);
        // noquote keeps the logger from adding its own quotes and escapes around the QString; the
        // quotes in the message come from the format string.
        qCWarning(appLog).noquote() << QStringLiteral("No glyph for symbol \"%1\"").arg(symbol);
    }
    // The same text fallbackLigature() gives, so a caller can compare against it to tell that a
    // name was not found.
    return QString::fromLatin1(kFallback);
}

// Unlike ligature(), asks without logging, so code can test a name before drawing it.
bool SymbolTable::knows(const QString &symbol) { return table().contains(symbol); }

QStringList SymbolTable::symbolNames()
{
    // QHash keys come in no fixed order; sorting makes the list alphabetical and the same from run
    // to run.
    QStringList names = table().keys();
    names.sort();
    return names;
}

QString SymbolTable::fallbackLigature() { return QString::fromLatin1(kFallback); }

QString SymbolTable::fontFamily()
{
    // The lambda runs once per process, so the font is added to the database only once however
    // often the family is asked for.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // addApplicationFont returns -1 when the resource cannot be loaded, and that id yields no
        // families; the hard-coded family name is used then, and it only finds a glyph if a font
        // of that name is installed.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

// Six square pixmaps from 16 to 64 pixels go into one QIcon, which picks the closest size for
// whatever size a menu or the status item asks for. An unknown symbol gets the fallback glyph here
// as well, through ligature().
QIcon SymbolTable::icon(const QString &symbol, const QColor &color)
{
    const QString glyph = ligature(symbol);
    // One font object serves every size; only its pixel size changes from one pass to the next.
    QFont font(fontFamily());
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        // A transparent background leaves only the glyph coloured, so the icon sits on any menu or
        // tray background.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The pixel size equals the side, so the glyph fills its square: a 24-pixel glyph in a
        // 24×24 pixmap.
        font.setPixelSize(side);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph);
        // The painter must be finished with the pixmap before the pixmap is handed to the icon;
        // otherwise it would still be painting on it until the end of the pass.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

SymbolTable *SymbolTable::create(QQmlEngine *, QJSEngine *)
{
    // Called only for its side effect, registering the font, so QML's first read of fontFamily
    // finds it already there.
    fontFamily();
    // Every member is static, so the object itself holds no state and each engine can have its
    // own.
    return new SymbolTable;
}
