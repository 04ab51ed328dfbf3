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
    if (!m_server.firstLine().isEmpty())
        m_name = QLatin1Char(':') + m_server.firstLine();
}

namespace {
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
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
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
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window;
    xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&manager));
    xcb_flush(m_connection);
    m_window = window;
}

FakeXEmbedTray::~FakeXEmbedTray()
{
    xcb_disconnect(m_connection);
}

int FakeXEmbedTray::dockRequests()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == m_opcode && message->data.data32[1] == 0) // 0: SYSTEM_TRAY_REQUEST_DOCK
                ++m_requests;
        }
        std::free(event);
    }
    return m_requests;
}
