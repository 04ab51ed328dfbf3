/*
 * Starts Xvfb and drives X over XCB from the test. FakeXEmbedTray and DisplayUser each open their
 * own connection to a display name and close it in the destructor. The tray owns the tray
 * selection and counts dock messages when dockRequests polls. DisplayUser finds a window by title,
 * focuses it, sends synthetic keys and copies its pixels. Every XCB reply or event is released
 * with std::free once its fields have been read.
 */
#include "VirtualDisplay.h"


#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

VirtualDisplay::VirtualDisplay()
    // The server picks a free display number and prints it on the given descriptor.
    : m_server(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                       QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp")})
{
    // An empty first line leaves m_name empty, which isRunning reads as not running; a printed
    // "99" gives ":99".
    if (!m_server.firstLine().isEmpty())
        m_name = QLatin1Char(':') + m_server.firstLine();
}

namespace {
// The only-if-exists flag is 0, so a missing atom is created. A failed round trip gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}
} // namespace

FakeXEmbedTray::FakeXEmbedTray(const QString &display)
{
    // The System Tray protocol: own _NET_SYSTEM_TRAY_S0, tell the root window's
    // listeners with a MANAGER message, then take SYSTEM_TRAY_REQUEST_DOCK messages.
    m_connection = xcb_connect(display.toLatin1().constData(), nullptr);
    // On a failed connection m_window stays 0, so isRunning reports false.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // This unmapped 1×1 window only owns the selection and is the identity announced in MANAGER.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const xcb_atom_t selection = atom(m_connection, "_NET_SYSTEM_TRAY_S0");
    m_opcode = atom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(m_connection, window, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t manager;
    std::memset(&manager, 0, sizeof manager);
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = atom(m_connection, "MANAGER");
    // The MANAGER data holds the time, the selection and then the owner window. It goes to the
    // root window with the structure-notify mask, where tray clients listen.
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window;
    xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&manager));
    xcb_flush(m_connection);
    // This is set last, so isRunning is true only once the announcement has been flushed.
    m_window = window;
}

FakeXEmbedTray::~FakeXEmbedTray()
{
    xcb_disconnect(m_connection);
}

int FakeXEmbedTray::dockRequests()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event that came through SendEvent, which dock requests do, so it is
        // masked off before the type check.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == m_opcode && message->data.data32[1] == 0) // 0: SYSTEM_TRAY_REQUEST_DOCK
                ++m_requests;
        }
        std::free(event);
    }
    // The count builds up across calls and is never reset.
    return m_requests;
}

// The connection object exists even when the display is unreachable, so each method checks its
// error state first.
DisplayUser::DisplayUser(const QString &display) : m_connection(xcb_connect(display.toLatin1().constData(), nullptr)) {}

DisplayUser::~DisplayUser()
{
    xcb_disconnect(m_connection);
}

namespace {
// This reads at most 1024 32-bit units of any type. A missing property or a failed reply gives an
// empty array.
QByteArray textProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    QByteArray text;
    if (reply)
        text = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}
} // namespace

quint32 DisplayUser::viewableWindow(const QString &title)
{
    if (xcb_connection_has_error(m_connection))
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr);
    if (!tree)
        return 0;
    const xcb_atom_t netName = atom(m_connection, "_NET_WM_NAME");
    quint32 found = 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    // Only direct children of the root are searched. The first viewable one whose _NET_WM_NAME
    // matches in UTF-8, or whose WM_NAME matches in Latin-1, wins.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable
            && (textProperty(m_connection, children[i], netName) == title.toUtf8()
                || textProperty(m_connection, children[i], XCB_ATOM_WM_NAME) == title.toLatin1()))
            found = children[i];
    }
    std::free(tree);
    return found;
}

bool DisplayUser::pressKey(quint32 window, quint32 keysym)
{
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        m_connection,
        xcb_get_keyboard_mapping(m_connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!mapping)
        return false;
    xcb_keycode_t keycode = 0;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    // There are keysyms_per_keycode entries for each keycode, so index i maps to min_keycode + i /
    // per. With 2 per keycode and a minimum of 8, index 5 is keycode 10, and the first match wins.
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping) && keycode == 0; ++i) {
        if (keysyms[i] == keysym)
            keycode = setup->min_keycode + i / mapping->keysyms_per_keycode;
    }
    std::free(mapping);
    if (keycode == 0)
        return false;

    // Checked: a window that is gone gets no keys.
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME));
    // xcb_request_check waits for the server's answer, so a non-null error means the focus did not
    // move.
    const bool focused = error == nullptr;
    std::free(error);
    if (!focused)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    // A press and then a release are sent straight to the window, each with its matching event
    // mask and with no modifier state set.
    for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t key;
        std::memset(&key, 0, sizeof key);
        key.response_type = type;
        key.detail = keycode;
        key.time = XCB_CURRENT_TIME;
        key.root = screen->root;
        key.event = window;
        key.same_screen = 1;
        xcb_send_event(m_connection, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&key));
    }
    // The sent events stay buffered until this flush.
    xcb_flush(m_connection);
    return true;
}

QByteArray DisplayUser::picture(quint32 window)
{
    if (xcb_connection_has_error(m_connection))
        return {};
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!geometry)
        return {};
    // The capture covers the whole window from 0,0 in ZPixmap with all planes. The raw bytes come
    // back in the server's pixel layout, with no header giving the size.
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr);
    std::free(geometry);
    QByteArray pixels;
    if (image)
        pixels = QByteArray(reinterpret_cast<const char *>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
    std::free(image);
    return pixels;
}
